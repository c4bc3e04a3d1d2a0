/*
 * Wires the syntax finder and loader, stylers, meta information, spelling and fonts into one
 * owner, then registers its style services in a process-wide slot that views read. The services
 * hold raw pointers and references to one another, so construction and teardown order matter.
 * Buffers made here borrow from these members.
 */
#include "text_control_environment.h"

#include "completion_loader.h"
#include "hunspell_checker.h"
#include "meta_info_manager.h"
#include "px_canvas_font_factory.h"
#include "spelling_manager.h"
#include "styler.h"
#include "styler_manager.h"
#include "syntax_finder.h"
#include "syntax_loader.h"
#include "text_buffer.h"
#include "view_services.h"
#include "view_style_services.h"

// Initializers run in the header's declaration order: m_finder must precede m_syntax_loader, and
// m_ignored_words must precede m_spelling, which takes its address.
text_control_environment::text_control_environment(resource_loader& resources,
                                                   settings_loader* settings, double dpi_scale)
    : m_resources(resources), m_settings(settings),
      m_finder(std::make_unique<SyntaxFinder>(&resources, settings)),
      m_syntax_loader(std::make_unique<SyntaxLoader>(&resources, m_finder.get())),
      m_stylers(std::make_unique<StylerManager>(resources)),
      m_meta_info(std::make_unique<MetaInfoManager>(resources)),
      m_spelling(make_sp<HunspellChecker>(&m_ignored_words)),
      m_fonts(std::make_unique<px_canvas_font_factory>(dpi_scale)),
      m_style_services(std::make_unique<SchemeViewStyleServices>(*m_syntax_loader, *m_stylers)) {
    // The slot gets a raw pointer, so the latest registration wins.
    set_view_style_services(m_style_services.get());
    m_completions = std::make_unique<completion_loader>(resources);
    m_completions->watch();
    m_completions->reload();
}

text_control_environment::~text_control_environment() {
    // In the reverse order of making: the services first (unless another environment has taken
    // their place since), then the fonts before everything else.
    m_completions.reset();
    if (view_style_services() == m_style_services.get())
        set_view_style_services(nullptr);
    m_style_services.reset();
    m_fonts.reset();
    // Drops only this reference; m_ignored_words outlives the destructor body.
    m_spelling = nullptr;
    m_meta_info.reset();
    m_stylers.reset();
    m_syntax_loader.reset();
    m_finder.reset();
}

SP<TextBuffer> text_control_environment::create_buffer() {
    // Passes spelling_manager as it stands now, null if still unset.
    return make_sp<TextBuffer>(m_syntax_loader->plain_text_syntax(), m_stylers->default_styler(),
                               m_meta_info.get(), spelling_manager);
}

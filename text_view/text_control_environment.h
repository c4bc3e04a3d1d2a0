#pragma once
// text_control_environment: the shared services every text control, widget text field and minimap
// is built from, made once by the application at start-up. Its members are made in the order they
// are declared and destroyed in the reverse order (the font factory, which owns every font a view
// measures with, goes first). The snippet manager and the completion loader join it with the
// controls that use them. While it lives it is the views' style services: every view takes its
// syntax and colour scheme from the environment's loader and styler manager. UI thread only.

#include <memory>
#include <string>
#include <vector>

#include "ref_counted.h"

class HunspellChecker;
class MetaInfoManager;
class StylerManager;
class SyntaxFinder;
class SyntaxLoader;
class TextBuffer;
class SchemeViewStyleServices;
class SnippetManager;
class SpellingManager;
class completion_loader;
class px_canvas_font_factory;
class resource_loader;
class settings_loader;

class text_control_environment {
public:
    // `resources` and `settings` are not owned and must outlive the environment.
    text_control_environment(resource_loader& resources, settings_loader* settings,
                             double dpi_scale = 1.0);
    ~text_control_environment();
    text_control_environment(const text_control_environment&) = delete;
    text_control_environment& operator=(const text_control_environment&) = delete;

    resource_loader& resources() const { return m_resources; }
    SyntaxFinder& syntax_finder() const { return *m_finder; }
    SyntaxLoader& syntax_loader() const { return *m_syntax_loader; }
    StylerManager& styler_manager() const { return *m_stylers; }
    MetaInfoManager& meta_info() const { return *m_meta_info; }
    HunspellChecker& spelling() const { return *m_spelling; }
    // The words the user told the spelling to ignore (UTF-8, sorted by byte order).
    std::vector<std::string>& ignored_words() { return m_ignored_words; }
    px_canvas_font_factory& font_factory() const { return *m_fonts; }
    // The completion files of every package, read in the background and followed as they change.
    completion_loader& completions() const { return *m_completions; }
    // The snippets the auto-complete list offers; none until the application made them (not
    // owned).
    const SnippetManager* snippets = nullptr;
    // The dictionaries and the user's words the buffers check with and the spelling commands
    // change; none until the application made it (not owned). Set before the first buffer.
    SpellingManager* spelling_manager = nullptr;
    // Where widget fields load their settings chain; may be null (then they have none).
    settings_loader* settings_source() const { return m_settings; }

    // A new buffer over the environment's syntaxes, colour schemes, meta information and spelling
    // manager, in Plain text until a view chooses its syntax.
    SP<TextBuffer> create_buffer();

private:
    resource_loader& m_resources;
    settings_loader* m_settings;
    std::unique_ptr<SyntaxFinder> m_finder;
    std::unique_ptr<SyntaxLoader> m_syntax_loader;
    std::unique_ptr<StylerManager> m_stylers;
    std::unique_ptr<MetaInfoManager> m_meta_info;
    std::vector<std::string> m_ignored_words;
    SP<HunspellChecker> m_spelling;
    std::unique_ptr<px_canvas_font_factory> m_fonts;
    std::unique_ptr<SchemeViewStyleServices> m_style_services;
    std::unique_ptr<completion_loader> m_completions;
};

// The mini-HTML engine on a generated 50 KB popup (sections, paragraphs, links, code spans,
// lists), printed as figures (run it from an optimised build): parse alone; parse, style and lay
// out at 600 px with the real font factory; and a paint of the laid-out control into a raster
// context. 200 repetitions each, p50 and p99 in milliseconds. Beside them, on the same bytes,
// libxml2's htmlReadMemory and Python's html.parser. Goals: parse + style + layout p99 under
// 16 ms (one frame), the parse no slower than libxml2's.
#include <libxml/HTMLparser.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cairo_render_context.h"
#include "html/css_cascade.h"
#include "html/html_document.h"
#include "html/html_layout.h"
#include "html_control.h"
#include "px_font_factory.h"

namespace {

using bench_clock = std::chrono::steady_clock;

// A popup of about `bytes` bytes; the same text every run.
std::string generate_popup(size_t bytes) {
    std::string out = "<html><body><style>.note { border: 1px solid #888; border-radius: 4px; "
                      "padding: 4px; background-color: #f4f4f4 } code { color: #a33 }</style>";
    unsigned seed = 71;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    static const char* const words[] = {"editor", "popup",   "symbol", "definition",
                                        "value",  "returns", "the",    "a",
                                        "of",     "and",     "when",   "buffer"};
    auto sentence = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            if (i)
                s += ' ';
            s += words[next() % 12];
        }
        return s;
    };
    for (int section = 0; out.size() < bytes; ++section) {
        out += "<h3>Section " + std::to_string(section) + "</h3>";
        for (int p = 0; p < 3; ++p)
            out += "<p>" + sentence(12) + " <a href=\"res://Packages/x/" + std::to_string(p) +
                   ".md\">" + sentence(2) + "</a> " + sentence(6) + " <code>" + sentence(1) +
                   "()</code> " + sentence(8) + ".</p>";
        out += "<ul>";
        for (int li = 0; li < 4; ++li)
            out += "<li>" + sentence(5) + " <code>" + sentence(1) + "</code></li>";
        out += "</ul><div class=note>" + sentence(20) + "</div>";
    }
    return out + "</body></html>";
}

void report(const char* name, const std::function<void()>& call) {
    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
        auto start = bench_clock::now();
        call();
        times.push_back(
            std::chrono::duration<double, std::milli>(bench_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%-34s p50 %8.3f ms   p99 %8.3f ms\n", name, times[100], times[197]);
}

} // namespace

int main() {
    std::string html = generate_popup(50 * 1024);
    std::printf("popup: %zu bytes\n", html.size());

    report("parse", [&] {
        minihtml::document doc;
        html_tree_builder builder(doc);
        builder.parse(substring(html));
        builder.end_of_input();
        builder.finish();
    });
    report("libxml2 htmlReadMemory", [&] {
        htmlDocPtr doc = htmlReadMemory(html.data(), int(html.size()), nullptr, "UTF-8",
                                        HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
        xmlFreeDoc(doc);
    });

    px_font_factory fonts;
    report("parse + style + layout at 600 px", [&] {
        minihtml::document doc(&fonts, nullptr);
        html_tree_builder builder(doc);
        builder.parse(substring(html));
        builder.end_of_input();
        builder.finish();
        doc.apply_styles(substring(html_control_user_agent_css), substring(),
                         css_specified_style::initial());
        minihtml::layout_result r = minihtml::layout_document(doc, 600);
        if (r.lines.empty())
            std::abort();
    });

    // A new popup control comes with a new font factory: nothing measured before is known.
    report("the same with a fresh font factory", [&] {
        px_font_factory fresh;
        minihtml::document doc(&fresh, nullptr);
        html_tree_builder builder(doc);
        builder.parse(substring(html));
        builder.end_of_input();
        builder.finish();
        doc.apply_styles(substring(html_control_user_agent_css), substring(),
                         css_specified_style::initial());
        minihtml::layout_result r = minihtml::layout_document(doc, 600);
        if (r.lines.empty())
            std::abort();
    });

    SP<html_control> control(new html_control);
    control->set_frame({0, 0, 600, 800});
    control->set_html(substring(html), 0);
    std::vector<uint32_t> pixels(600 * 800);
    report("paint 600 x 800 (raster)", [&] {
        cairo_render_context context({pixels.data(), 600, 800, 600}, {0, 0, 600, 800}, 1);
        control->draw(context, {0, 0, 600, 800}, {0, 0});
    });

    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp ? tmp : "/tmp") + "/html_popup_bench.html";
    std::ofstream(path, std::ios::binary) << html;
    std::string command =
        "/usr/bin/python3 -c \"import sys,timeit; from html.parser import HTMLParser; "
        "t=open(sys.argv[1]).read(); r=sorted(timeit.repeat(lambda: HTMLParser().feed(t), "
        "number=1, repeat=50)); print('%-34s p50 %8.3f ms   p99 %8.3f ms' % "
        "('python html.parser', r[25]*1e3, r[49]*1e3))\" " +
        path;
    std::fflush(stdout);
    return std::system(command.c_str()) == 0 ? 0 : 1;
}

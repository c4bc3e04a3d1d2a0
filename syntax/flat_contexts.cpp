#include "flat_contexts.h"

#include "parse_exception.h"

void build_flat_contexts(ResolvedSyntax&, text_pool&, std::vector<FlatContext*>&, substring) {
    throw ParseException("flat contexts are not built yet");
}

void delete_flat_contexts(std::vector<FlatContext*>& contexts) {
    for (FlatContext* c : contexts)
        delete c;
    contexts.clear();
}

#include "syntax_resolution.h"

#include "parse_exception.h"

void load_resolved_syntax(resource_loader&, substring, const syntax_scope_table&,
                          ResolvedSyntax&, syntax_dependency_list*, bool) {
    throw ParseException("syntax resolution is not built yet");
}

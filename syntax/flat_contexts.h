#pragma once
// The last step on the definition side: a ResolvedSyntax becomes FlatContext and FlatPattern
// records (syntax_definition.h) in which every target is a pointer and every text is pooled.
//
// Only "main" and the contexts some pattern targets get a FlatContext ("main" at index 0, then the
// others in the slot order of the resolved context map, then one empty context per embed target
// that names no context). Contexts that are only included live on inside their includers.

#include <vector>

#include "substring.h"
#include "syntax_definition.h"

// Fills `out` (the caller owns the contexts: delete_flat_contexts). Missing embed targets are
// added to `syntax` as empty contexts. Logs unreachable named contexts and missing embed targets
// ("PATH: context NAME has a scope name, but is unreachable, so the name will never be used",
// "PATH: embed NAME could not be found"); throws ParseException "PATH: no such target NAME".
// On a throw the contexts already made are in `out`.
void build_flat_contexts(ResolvedSyntax& syntax, text_pool& pool, std::vector<FlatContext*>& out,
                         substring path);

// Deletes the contexts and empties the vector.
void delete_flat_contexts(std::vector<FlatContext*>& contexts);

#pragma once
// Test helpers over syntax definitions.

#include <gtest/gtest.h>

#include <string>

#include "syntax_definition.h"

// The context of that name; a test failure (and an empty context) when there is none.
inline const ContextDefinition& context(const SyntaxDefinition& d, const std::string& name) {
    const ContextDefinition* c = d.contexts.find_value(name);
    if (!c) {
        ADD_FAILURE() << "no context " << name;
        static const ContextDefinition none;
        return none;
    }
    return *c;
}

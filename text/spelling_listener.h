#pragma once
// What the text model needs of spell checking, declared here because the spelling manager lives
// in the editing subsystem above it: the manager derives from `SpellingRegistry`, and every buffer
// registers itself as a `SpellingListener` so that it hears when the dictionaries change.

#include "ref_counted.h"
#include "spelling.h"
#include "substring.h"

class SpellingListener {
public:
    // The words the dictionaries add or ignore changed. UI thread.
    virtual void on_dictionary_changed() = 0;

protected:
    ~SpellingListener() = default;
};

class SpellingRegistry {
public:
    // Registers `listener` until remove_buffer; the listener must not die while registered.
    virtual void add_buffer(SpellingListener* listener) = 0;
    virtual void remove_buffer(SpellingListener* listener) = 0;
    // The checker of a dictionary resource, shared by every buffer that names it; null when it
    // cannot be loaded (then nothing is marked).
    virtual SP<SpellChecker> dictionary(substring /*path*/) { return nullptr; }

protected:
    ~SpellingRegistry() = default;
};

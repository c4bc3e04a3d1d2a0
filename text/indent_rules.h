#pragma once
// IndentRules: the per-buffer cache of the indentation preferences (the preference metadata of
// the syntax subsystem) that the indentation commands consult. A buffer only constructs and
// destroys it; it holds nothing yet, since no indentation command exists.

class MetaInfoManager;

class IndentRules {
public:
    // `source` may be null (a buffer made without preference metadata); it must outlive the rules.
    explicit IndentRules(MetaInfoManager* source) : m_source(source) {}
    IndentRules(const IndentRules&) = delete;
    IndentRules& operator=(const IndentRules&) = delete;

    MetaInfoManager* source() const { return m_source; }

private:
    MetaInfoManager* m_source;
};

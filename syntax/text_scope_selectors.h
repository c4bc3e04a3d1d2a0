#pragma once
// Gives the text model's scope queries the real selector parser. Call once at start-up, before any
// buffer runs a scope query.
void install_text_scope_selectors();

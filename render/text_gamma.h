#pragma once
// Text gamma: coverage to linear light and back. The small-size text renderer uses the fixed pair
// (exponents 1.8 and 1/1.8); the fonts build a 512-byte table for their own exponent, the first
// 256 bytes forward (coverage to linear), the next 256 back.

#include <cstdint>

struct text_gamma_tables {
    uint8_t linear[256];
    uint8_t encode[256];
};

// Built once, on first use.
const text_gamma_tables& text_gamma();

// out[i] = min(255, (int)(pow(i / 255, g) × 255 + 0.5)), out[256 + i] the same with 1 / g.
void make_text_gamma_table(float g, uint8_t out[512]);

// The process-wide table for exponent g, built on first use (each font kind has a fixed one).
const uint8_t* shared_text_gamma_table(float g);

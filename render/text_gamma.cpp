/*
 * Both gamma directions come from one power-curve fill, and the finished tables stay unchanged for
 * the life of the process, so callers may keep the pointers.
 */
#include "text_gamma.h"

#include <array>
#include <cmath>
#include <map>
#include <mutex>

static void fill(float exponent, uint8_t* out) {
    for (int i = 0; i < 256; ++i) {
        float v = std::pow(static_cast<float>(i) / 255.0f, exponent) * 255.0f + 0.5f;
        int n = static_cast<int>(v);
        out[i] = static_cast<uint8_t>(n < 255 ? n : 255);
    }
}

void make_text_gamma_table(float g, uint8_t out[512]) {
    fill(g, out);
    fill(1.0f / g, out + 256);
}

const text_gamma_tables& text_gamma() {
    static const text_gamma_tables tables = [] {
        text_gamma_tables t;
        fill(1.8f, t.linear);
        fill(0.5555555555555556f, t.encode);
        return t;
    }();
    return tables;
}

const uint8_t* shared_text_gamma_table(float g) {
    static std::mutex lock;
    static std::map<float, std::array<uint8_t, 512>> tables; // nodes never move
    // The lock is held while a new table is filled, so another thread asking for the same exponent
    // cannot receive it half built.
    std::lock_guard<std::mutex> hold(lock);
    auto [it, made] = tables.try_emplace(g);
    if (made)
        make_text_gamma_table(g, it->second.data());
    return it->second.data();
}

#!/usr/bin/env python3
"""An independent reference painter of a text view's lines, for the pixel tests.

It shares no code with the view. Given a case (text, face, pixel size, tab size, folds, font
features) it places each line by the plain rules: tabs as `expand -t N` expands them, a fold's text
replaced by a gap one marker wide, right-to-left stretches shaped right to left within their own
extent, no wrapping. Advances and glyphs come from HarfBuzz (hb-shape) with the face fc-match gives
for each character, and the glyphs are drawn with cairo (pycairo) at the line's baseline.

Then it compares ink masks (50 % coverage of the ink's own colour against the background): every
ink pixel of one image must lie within one pixel of ink of the other. It writes the reference and
the difference as PNGs beside ours and prints a JSON verdict.

usage: text_paint_reference.py case.json ours.png out_prefix
"""

import json
import math
import subprocess
import sys

import cairo

RTL_RANGES = [(0x0590, 0x08FF), (0xFB1D, 0xFDFF), (0xFE70, 0xFEFF), (0x10800, 0x10FFF),
              (0x1E800, 0x1EFFF)]


def is_rtl(c):
    cp = ord(c)
    return any(a <= cp <= b for a, b in RTL_RANGES)


def is_neutral(c):
    cp = ord(c)
    if c == ' ':
        return True
    if 0x20 < cp < 0x7f:
        return not c.isalnum()
    return 0x300 <= cp <= 0x36f or cp in (0x200c, 0x200d, 0xa0)


_face_cache = {}


def face_file(family, ch):
    key = (family, ch)
    if key not in _face_cache:
        pattern = '%s:charset=%x' % (family, ord(ch))
        out = subprocess.run(['fc-match', '-f', '%{file}', pattern], capture_output=True,
                             text=True).stdout
        _face_cache[key] = out.strip()
    return _face_cache[key]


_family_cache = {}


def file_family(path):
    if path not in _family_cache:
        out = subprocess.run(['fc-scan', '-f', '%{family[0]}', path], capture_output=True,
                             text=True).stdout
        _family_cache[path] = out.strip()
    return _family_cache[path]


def hb_shape(path, text, px, features, rtl):
    """Glyphs of `text` as (glyph id, x offset, y offset, x advance) in pixels."""
    scale = 64
    args = ['hb-shape', '--no-glyph-names', '--output-format=json',
            '--font-size=%d' % int(px * scale), path, text]
    if features:
        args.insert(1, '--features=' + ','.join(features))
    if rtl:
        args.insert(1, '--direction=rtl')
    out = subprocess.run(args, capture_output=True, text=True).stdout
    return [(g['g'], g['dx'] / scale, g['dy'] / scale, g['ax'] / scale) for g in json.loads(out)]


def clusters(text):
    """Grapheme-ish clusters: a base with its marks, joiners, variation selectors, skin tones and
    what a zero-width joiner or a virama joins."""
    out = []
    for c in text:
        cp = ord(c)
        mark = (0x300 <= cp <= 0x36f or 0x93a <= cp <= 0x94f or 0x951 <= cp <= 0x957 or
                cp in (0x962, 0x963, 0x200d, 0xfe0f) or 0x1f3fb <= cp <= 0x1f3ff)
        if out and (mark or out[-1][-1] in ('\u200d', '\u094d')):
            out[-1] += c
        else:
            out.append(c)
    return out


def place_line(line, case):
    """The glyph runs of a line as (x, glyphs, face path), after tabs and folds."""
    family, px = case['family'], case['pixel_size']
    features = case.get('features', [])
    placed = []
    x = 0.0
    for segment in line:
        if segment is None:  # a fold marker
            x += case['marker_width']
            continue
        i = 0
        while i < len(segment):
            if is_rtl(segment[i]):
                # Right-to-left characters with the neutrals between them are shaped whole.
                j = last = i + 1
                while j < len(segment) and (is_rtl(segment[j]) or is_neutral(segment[j])):
                    j += 1
                    if is_rtl(segment[j - 1]):
                        last = j
                stretch = segment[i:last]
                path = face_file(family, stretch[0])
                glyphs = hb_shape(path, stretch, px, features, True)
                placed.append((x, glyphs, path))
                x += sum(g[3] for g in glyphs)
                i = last
                continue
            j = i
            while j < len(segment) and not is_rtl(segment[j]):
                j += 1
            # Runs of one face: a cluster takes the face of its first character.
            runs = []
            for cluster in clusters(segment[i:j]):
                path = face_file(family, cluster[0])
                if runs and runs[-1][0] == path:
                    runs[-1][1] += cluster
                else:
                    runs.append([path, cluster])
            for path, text in runs:
                glyphs = hb_shape(path, text, px, features, False)
                placed.append((x, glyphs, path))
                x += sum(g[3] for g in glyphs)
            i = j
    return placed


def expand_tabs(text, n):
    return subprocess.run(['expand', '-t', str(n)], input=text, capture_output=True,
                          text=True).stdout


def line_segments(case):
    """Each logical line as a list of text segments, None standing for a fold marker."""
    text = case['text']
    folds = sorted(case.get('folds', []))
    # Replace folded ranges by a marker character no text uses.
    marker = '\uE000'
    out, pos = [], 0
    for a, b in folds:
        out.append(text[pos:a])
        out.append(marker)
        pos = b
    out.append(text[pos:])
    text = ''.join(out)
    lines = []
    for raw in text.split('\n'):
        expanded = expand_tabs(raw.replace(marker, '\uE001'), case['tab_size']) if '\t' in raw \
            else raw
        parts = expanded.split('\uE001') if '\uE001' in expanded else expanded.split(marker)
        segments = []
        for k, part in enumerate(parts):
            if k:
                segments.append(None)
            if part:
                segments.append(part)
        lines.append(segments)
    return lines


def render(case, width, height):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
    cr = cairo.Context(surface)
    cr.set_source_rgb(1, 1, 1)
    cr.paint()
    cr.set_source_rgb(0, 0, 0)
    px = case['pixel_size']
    primary = face_file(case['family'], 'a')
    cr.select_font_face(file_family(primary))
    cr.set_font_size(px)
    # The design ascent, unrounded by hinting, rounded up to a whole pixel.
    options = cairo.FontOptions()
    options.set_hint_metrics(cairo.HINT_METRICS_OFF)
    options.set_hint_style(cairo.HINT_STYLE_NONE)
    cr.set_font_options(options)
    ascent = math.ceil(cr.font_extents()[0])
    for row, line in enumerate(line_segments(case)):
        top = row * case['line_height']
        baseline = round(top + ascent)
        for x, glyphs, path in place_line(line, case):
            cr.select_font_face(file_family(path))
            cr.set_font_size(px)
            pen = x
            out = []
            for gid, dx, dy, ax in glyphs:
                out.append(cairo.Glyph(gid, pen + dx, baseline - dy))
                pen += ax
            cr.show_glyphs(out)
    surface.flush()
    return surface


def pixels_of(surface):
    w, h, stride = surface.get_width(), surface.get_height(), surface.get_stride()
    data = bytes(surface.get_data())
    return w, h, [[data[y * stride + x * 4: y * stride + x * 4 + 4] for x in range(w)]
                  for y in range(h)]


def ink_mask(surface, background):
    """Pixels covered at least half by ink: a pixel is as far from the background as half of the
    farthest pixel near it (ink of any colour reaches full coverage inside its strokes)."""
    w, h, px = pixels_of(surface)
    bb, bg, br = background
    dist = [[abs(p[0] - bb) + abs(p[1] - bg) + abs(p[2] - br) for p in row] for row in px]
    mask = [[False] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            d = dist[y][x]
            if d < 24:
                continue
            local = max(dist[yy][xx] for yy in range(max(0, y - 2), min(h, y + 3))
                        for xx in range(max(0, x - 2), min(w, x + 3)))
            mask[y][x] = d * 2 >= local
    return mask


def near(mask, x, y):
    h, w = len(mask), len(mask[0])
    for yy in range(max(0, y - 1), min(h, y + 2)):
        for xx in range(max(0, x - 1), min(w, x + 2)):
            if mask[yy][xx]:
                return True
    return False


def pango_mask(case, width, height, prefix):
    """The line as pango-view lays it out and draws it (its own shaping, bidi and features), as an
    ink mask of our image's size, moved up or down to where its baseline matches ours best (pango
    places lines by its own line metrics)."""
    import html
    features = ','.join(f[1:] + ' 0' if f.startswith('-') else f + ' 1'
                        for f in case.get('features', []))
    text = html.escape(case['text'])
    if features:
        text = '<span font_features="%s">%s</span>' % (features, text)
    path = prefix + '_pango.png'
    subprocess.run(['pango-view', '-q', '--pixels', '--markup', '--margin=0', '--hinting=none',
                    '--font=%s %d' % (case['family'], case['pixel_size']), '-o', path,
                    '--text', text], check=True)
    mask = ink_mask(cairo.ImageSurface.create_from_png(path), (255, 255, 255))
    return mask


def compare(a, b):
    """Pixels of a with no ink of b within one pixel, and the other way round."""
    a_only = sum(1 for y, row in enumerate(a) for x, v in enumerate(row) if v and not near(b, x, y))
    b_only = sum(1 for y, row in enumerate(b) for x, v in enumerate(row) if v and not near(a, x, y))
    return a_only, b_only


def placed(mask, width, height, dy):
    out = [[False] * width for _ in range(height)]
    for y, row in enumerate(mask):
        if 0 <= y + dy < height:
            for x, v in enumerate(row[:width]):
                out[y + dy][x] = v
    return out


def main():
    case = json.load(open(sys.argv[1], encoding='utf-8'))
    ours = cairo.ImageSurface.create_from_png(sys.argv[2])
    prefix = sys.argv[3]
    w, h = ours.get_width(), ours.get_height()
    ref = render(case, w, h)
    ref.write_to_png(prefix + '_reference.png')
    bg = tuple(case['background'])  # b, g, r bytes of our background
    ours_mask = ink_mask(ours, bg)
    ref_mask = ink_mask(ref, (255, 255, 255))
    diff = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    d = diff.get_data()
    stride = diff.get_stride()
    ours_only = ref_only = ink_ours = ink_ref = 0
    for y in range(h):
        for x in range(w):
            a, b = ours_mask[y][x], ref_mask[y][x]
            ink_ours += a
            ink_ref += b
            colour = (255, 255, 255)
            if a and b:
                colour = (128, 128, 128)
            elif a:
                colour = (0, 0, 255) if near(ref_mask, x, y) else (0, 0, 160)
                ours_only += not near(ref_mask, x, y)
            elif b:
                colour = (255, 0, 0) if near(ours_mask, x, y) else (160, 0, 0)
                ref_only += not near(ours_mask, x, y)
            o = y * stride + x * 4
            d[o:o + 4] = bytes((colour[2], colour[1], colour[0], 255))
    diff.mark_dirty()
    diff.write_to_png(prefix + '_difference.png')
    verdict = {'ink_ours': ink_ours, 'ink_reference': ink_ref, 'ours_only': ours_only,
               'reference_only': ref_only}
    if case.get('pango'):
        pango = pango_mask(case, w, h, prefix)
        best = None
        for dy in range(-3, 4):
            counts = compare(ours_mask, placed(pango, w, h, dy))
            if best is None or sum(counts) < sum(best):
                best = counts
        verdict['pango_ink'] = sum(map(sum, pango))
        verdict['pango_ours_only'], verdict['pango_only'] = best
    print(json.dumps(verdict))


if __name__ == '__main__':
    main()

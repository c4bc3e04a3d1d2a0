# Reads lines "r g b f" and prints, per line, Python's colorsys answers that the colour maths is
# checked against: rgb_to_hsv, rgb_to_hls (h, l, s), hls_to_rgb of (h=r, l=b, s=g), and
# hsv_to_rgb of the HSV form with the value multiplied by f.
import colorsys
import sys

with open(sys.argv[1]) as f:
    for line in f:
        r, g, b, factor = map(float, line.split())
        h, s, v = colorsys.rgb_to_hsv(r, g, b)
        hh, ll, ss = colorsys.rgb_to_hls(r, g, b)
        back = colorsys.hls_to_rgb(r, b, g)
        scaled = colorsys.hsv_to_rgb(h, s, v * factor)
        print(*(repr(x) for x in (h, s, v, hh, ll, ss) + back + scaled))

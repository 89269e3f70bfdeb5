#!/usr/bin/env python3
"""Independent model of the colour kernels, checked against the C++ kernels.

Usage: color_model.py <path to color_model_driver>

Every kernel is re-implemented here from its formulas, a random grid of
arguments (typical values mixed with NaN, infinities, negatives and range
ends) is sent to the driver, and each result must agree within 1e-12
(relative), NaN with NaN and absent with absent.
"""
import math
import random
import subprocess
import sys

INF = math.inf
NAN = math.nan
fin = math.isfinite


# ---------------------------------------------------------------- helpers
def pw(a, b):  # a ** b with IEEE overflow to infinity
    try:
        return a ** b
    except OverflowError:
        return INF


def unit(v):
    if not fin(v) or v < 0.0:
        return 0.0
    return 1.0 if v > 1.0 else v


def clamp01(v):
    return min(max(v, 0.0), 1.0)


def encode(v):
    if not fin(v):
        return 0.0
    v = max(v, 0.0)
    e = 12.92 * v if v <= 0.0031308 else 1.055 * pw(v, 0.4166666666666667) - 0.055
    return unit(e)


def decode(c):
    if not fin(c) or c <= 0.0:
        return 0.0
    return c / 12.92 if c <= 0.04045 else pw((c + 0.055) / 1.055, 2.4)


def usable(x, y):
    return fin(x) and x >= 0.0 and fin(y) and y > 0.0 and x + y <= 1.5


def xy_to_uv(x, y):
    d = 12.0 * y - 2.0 * x + 3.0
    if fin(d) and abs(d) > 1e-12:
        return (4.0 * x / d, 6.0 * y / d)
    return (0.0, 0.0)


def uv_to_xy(u, v):
    r = 2.0 * u - 8.0 * v + 4.0
    if fin(r) and abs(r) > 1e-12:
        return (3.0 * u / r, 2.0 * v / r)
    return (0.3127, 0.329)


def to_xyz(r, g, b):
    return (0.4124 * r + 0.3576 * g + 0.1805 * b,
            0.2126 * r + 0.7152 * g + 0.0722 * b,
            0.0193 * r + 0.1192 * g + 0.9505 * b)


def to_lin(X, Y, Z):
    return (3.2406 * X - 1.5372 * Y - 0.4986 * Z,
            -0.9689 * X + 1.8758 * Y + 0.0415 * Z,
            0.0557 * X - 0.2040 * Y + 1.0570 * Z)


def to_lin7(X, Y, Z):
    return (3.2406255 * X - 1.537208 * Y - 0.4986286 * Z,
            -0.9689307 * X + 1.8757561 * Y + 0.0415175 * Z,
            0.0557101 * X - 0.2040211 * Y + 1.0569959 * Z)


def wrap(v):
    if not fin(v):
        return 0.0
    w = v - math.floor(v)
    return 0.0 if w >= 1.0 else w


def nmax(*vs):  # largest value, NaN values skipped (all NaN gives NaN)
    vs = [v for v in vs if v == v]
    return max(vs) if vs else NAN


def nmin(*vs):
    vs = [v for v in vs if v == v]
    return min(vs) if vs else NAN


def rgb_to_hsv(r, g, b):
    value = nmax(r, g, b)
    if not value > 0.0:
        return (0.0, 0.0, value)
    chroma = value - nmin(r, g, b)
    if not chroma > 0.0:
        return (0.0, 0.0, value)
    if r == value:
        h = (g - b) / chroma
        if h < 0.0:
            h += 6.0
    elif g == value:
        h = (b - r) / chroma + 2.0
    else:
        h = (r - g) / chroma + 4.0
    return (wrap(h / 6.0), chroma / value, value)


def hsv_to_rgb(hue, s, v):
    h6 = wrap(hue) * 6.0
    i = float(math.floor(h6))
    f = h6 - i
    sector = int(i) % 6
    p = (1.0 - s) * v
    q = (1.0 - s * f) * v
    t = (1.0 - s * (1.0 - f)) * v
    out = [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q)][sector]
    return tuple(unit(c) for c in out)


# ---------------------------------------------------------------- conversions
def srgb_to_oklab(r, g, b):
    r, g, b = decode(r), decode(g), decode(b)
    l = 0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b
    m = 0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b
    s = 0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b
    l, m, s = math.cbrt(l), math.cbrt(m), math.cbrt(s)
    return (0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s)


def oklab_to_srgb(L, a, b):
    l = L + 0.3963377774 * a + 0.2158037573 * b
    m = L - 0.1055613458 * a - 0.0638541728 * b
    s = L - 0.0894841775 * a - 1.291485548 * b
    l, m, s = l * l * l, m * m * m, s * s * s
    return (encode(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
            encode(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
            encode(-0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s))


def xyy_to_srgb(x, y, Y):
    if not fin(x) or not fin(y) or y <= 1e-7 or not fin(Y) or not Y > 0.0:
        return (0.0, 0.0, 0.0)
    lin = to_lin(Y * x / y, Y, Y * (1.0 - x - y) / y)
    return tuple(encode(c) for c in lin)


def nonneg(v):
    return 0.0 if not fin(v) or v < 0.0 else v


def swatch(x, y):
    white = (1.0, 1.0, 1.0)
    if not fin(x) or not fin(y) or y <= 1e-6:
        return white
    X, Z = x / y, (1.0 - x - y) / y
    if not fin(X) or not fin(Z):
        return white
    c = [nonneg(v) for v in to_lin(X, 1.0, Z)]
    m = max(c)
    if m <= 1e-9:
        return white
    return tuple(encode(min(v / m, 1.0)) for v in c)


GG, BG = 0.9435956115454782, 0.9925870590691508


def xy_to_cmy(x, y):
    if not usable(x, y) or not y > 1e-6:
        return (0.0, 0.0, 0.0)
    X, Z = x / y, (1.0 - x - y) / y
    c = [1.0, 1.0, 1.0]
    if fin(X) and fin(Z):
        c = [nonneg(v) for v in to_lin7(X, 1.0, Z)]
        m = max(c)
        c = [1.0, 1.0, 1.0] if m <= 1e-9 else [v / m for v in c]
    c = [max(c[0], 0.0), max(c[1] / GG, 0.0), max(c[2] / BG, 0.0)]
    m2 = max(c)
    if m2 <= 1e-9:
        return (0.0, 0.0, 0.0)

    def level(v):
        if not fin(v):
            return 1.0
        if v >= 1.0:
            return 0.0
        if v <= 0.0:
            return 1.0
        return clamp01(1.0 - pw(v, 0.7407407407407407))
    return tuple(level(v / m2) for v in c)


def cmy_to_xy(c, m, y):
    def tr(level, gain):
        if not fin(level) or level <= 0.0:
            return gain
        return 0.0 if level >= 1.0 else pw(1.0 - level, 1.35) * gain
    X, Y, Z = to_xyz(tr(c, 1.0), tr(m, GG), tr(y, BG))
    s = X + Y + Z
    if not fin(s) or s <= 1e-7:
        return (0.3134941075102412, 0.32366253911989207)
    return (X / s, Y / s)


WHITE_K = [3200.0, 5600.0, 6774.0, 2856.0, 6504.0]
WHITE_YX = [0.3990776851656569, 0.3390879130976743, 0.3162, 0.4074, 0.329,
            0.42318180676269535, 0.33010500052387026, 0.3101, 0.4476, 0.3127]


def lms(X, Y, Z):
    return (0.210576 * X + 0.855098 * Y - 0.0396983 * Z,
            -0.417076 * X + 1.17726 * Y + 0.0786283 * Z, 0.516835 * Z)


def adapt(x, y, flag, Y, src, dst):
    if not usable(x, y) or not 1 <= src <= 5 or not 1 <= dst <= 5:
        return None
    X = Yl = Z = 0.0
    if y > 1e-12:
        Yl = Y if flag else 1.0
        X, Z = Yl * x / y, Yl * (1.0 - x - y) / y
    L, M, S = lms(X, Yl, Z)

    def white(code):
        wx, wy = WHITE_YX[5 + code - 1], WHITE_YX[code - 1]
        return lms(1.0 * wx / wy, 1.0, 1.0 * (1.0 - wx - wy) / wy)
    w1 = white(src)
    if not all(abs(v) > 1e-12 for v in w1):
        return None
    w2 = white(dst)
    L, M, S = L / w1[0] * w2[0], M / w1[1] * w2[1], S / w1[2] * w2[2]
    X2 = 1.9473534865406852 * L - 1.4144522634201169 * M + 0.3647636089247323 * S
    Y2 = 0.689902317884276 * L + 0.3483222973529988 * M - 7.9148849132506e-08 * S
    Z2 = 1.9348534832199833 * S
    T = X2 + Y2 + Z2
    if not T > 1e-12 or T == INF:
        return None
    xa, ya = X2 / T, Y2 / T
    if not usable(xa, ya):
        return None
    return (xa, ya, clamp01(Y2) if flag else None)


def hull(pts):
    p = sorted((xy_to_uv(x, y) for x, y in pts), key=lambda q: (q[0], q[1]))  # stable
    if len(p) < 3:
        return p

    def cross(a, b, c):
        return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])

    def chain(seq):
        out = []
        for q in seq:
            while len(out) >= 2 and cross(out[-2], out[-1], q) <= 0.0:
                out.pop()
            out.append(q)
        return out
    return chain(p)[:-1] + chain(p[::-1])[:-1]


def in_hull(pts, x, y):
    h = hull(pts)
    if len(h) < 3:
        return False
    pu, pv = xy_to_uv(x, y)
    for i, a in enumerate(h):
        b = h[(i + 1) % len(h)]
        eu, ev = b[0] - a[0], b[1] - a[1]
        if eu * (pv - a[1]) - ev * (pu - a[0]) < -1e-12:
            return False
    return True


EMITTERS = [(0.7, 0.299), (0.575, 0.418), (0.405, 0.555), (0.18, 0.71), (0.07, 0.55),
            (0.137, 0.05)]


# ---------------------------------------------------------------- temperature
def locus(T):
    if T < 1667.0:
        T = 1667.0
    if T > 25000.0:
        T = 25000.0
    if T <= 4000.0:
        x = -266123900.0 / (T * T * T) - 234358.9 / (T * T) + 877.6956 / T + 0.17991
    else:
        x = -3025846900.0 / (T * T * T) + 2107037.9 / (T * T) + 222.6347 / T + 0.24039
    if T <= 2222.0:
        c = (-1.1063814, -1.3481102, 2.18555832, -0.20219683)
    elif T <= 4000.0:
        c = (-0.9549476, -1.37418593, 2.09137015, -0.16748867)
    else:
        c = (3.081758, -5.8733867, 3.75112997, -0.37001483)
    return (x, c[0] * (x * x * x) + c[1] * (x * x) + c[2] * x + c[3])


def ok(p):
    return fin(p[0]) and fin(p[1])


def mccamy(x, y):
    if not abs(0.1858 - y) > 1e-9:
        return None
    n = (x - 0.332) / (0.1858 - y)
    k = 437.0 * (n * n * n) + 3601.0 * (n * n) + 6861.0 * n + 5517.87
    return k if fin(k) else None


def normal(K):
    if not fin(K) or not K > 0.0:
        return None
    m = 1e6 / K
    t1 = 1e6 / max(m - 0.5, 1e-6)
    t2 = 1e6 / (m + 0.5)
    if t1 == INF or t2 == INF:
        return None
    p1, p2 = locus(t1), locus(t2)
    if not ok(p1) or not ok(p2):
        return None
    a, b = xy_to_uv(*p1), xy_to_uv(*p2)
    du, dv = b[0] - a[0], b[1] - a[1]
    w = math.sqrt(du * du + dv * dv)
    if not w > 1e-12 or not fin(w):
        return None
    n = (-dv / w, du / w)
    return (-n[0], -n[1]) if n[1] < 0.0 else n


def cct_to_xy(K, duv):
    if not fin(K) or not fin(duv):
        return None
    p = locus(K)
    if not ok(p):
        return None
    if duv == 0.0:
        return p
    n = normal(K)
    if n is None:
        return p
    u, v = xy_to_uv(*p)
    return uv_to_xy(u + duv * n[0], v + duv * n[1])


def dist(p, M):
    T = 1e6 / M if M != 0.0 else INF
    if not fin(T):
        return INF
    q = locus(T)
    if not ok(q):
        return INF
    u, v = xy_to_uv(*q)
    du, dv = p[0] - u, p[1] - v
    return du * du + dv * dv


def xy_to_cct(x, y):
    if not usable(x, y):
        return None
    p = xy_to_uv(x, y)
    if not ok(p):
        return None
    best, best_d = 40.0, INF
    for i in range(49):
        m = i * 559.880023995201 / 48 + 40.0
        d = dist(p, m)
        if d < best_d:
            best, best_d = m, d
    ke = mccamy(x, y)
    if ke is not None and ke > 0.0:
        me = min(max(1e6 / ke, 40.0), 599.880023995201)
        if best_d > dist(p, me):
            best = me
    hi = min(best + 11.664167166566687, 599.880023995201)
    lo = max(best - 11.664167166566687, 40.0)
    g = 0.6180339887498949
    x1, x2 = hi - g * (hi - lo), lo + g * (hi - lo)
    f1, f2 = dist(p, x1), dist(p, x2)
    for _ in range(60):
        if f2 > f1:
            hi, x2, f2 = x2, x1, f1
            x1 = hi - g * (hi - lo)
            f1 = dist(p, x1)
        else:
            lo, x1, f1 = x1, x2, f2
            x2 = lo + g * (hi - lo)
            f2 = dist(p, x2)
    M = (lo + hi) / 2.0
    if not fin(M) or not M > 0.0:
        return None
    K = 1e6 / M
    q = locus(K)
    n = normal(K)
    if K == INF or not ok(q) or n is None:
        return None
    u, v = xy_to_uv(*q)
    duv = (p[0] - u) * n[0] + (p[1] - v) * n[1]
    return (K, duv) if fin(duv) else None


def round_half_away(v):
    a = abs(v)
    f = float(math.floor(a))
    return math.copysign(f + 1.0 if a - f >= 0.5 else f, v)


def cct_tens(x, y, hyst, prev):
    c = xy_to_cct(x, y)
    if c is None or not fin(c[0]):
        return None
    K = c[0]
    if hyst and fin(prev) and abs(K - prev) < 25.0:
        return prev
    return round_half_away(K / 10.0) * 10.0


def mired_shift(shift, code):
    if not 1 <= code <= 5:
        return None
    M = 1e6 / WHITE_K[code - 1] + shift
    if not M > 0.0:
        return None
    T = 1e6 / M
    return locus(min(max(T, 1667.0), 25000.0))


def kelvin_lerp(a, b, t):
    if not fin(a) or not a > 0.0 or not fin(b) or not b > 0.0 or not fin(t):
        return None
    if t <= 0.0:
        return a
    if t >= 1.0:
        return b
    M = 1e6 / a + t * (1e6 / b - 1e6 / a)
    if not fin(M) or not M > 0.0:
        return None
    K = 1e6 / M
    return None if K == INF else K


# ---------------------------------------------------------------- fades
def lerp(a, b, t):
    return a + (b - a) * t


def blend(a, b, t):
    return tuple(lerp(p, q, t) for p, q in zip(a, b))


def step(h0, h1, long_arc):
    d = wrap(h1 - h0)
    if d == 0.0:
        return 0.0
    if long_arc:
        return d - 1.0 if d <= 0.5 else d
    return d - 1.0 if d > 0.5 else d


def fade_hue_arc(a, b, t, long_arc):
    h0, h1 = list(rgb_to_hsv(*a)), list(rgb_to_hsv(*b))
    has0, has1 = h0[1] > 0.0, h1[1] > 0.0
    if not has0 and not has1:
        return blend(a, b, t)
    if not has0:
        h0[0] = h1[0]
        if h0[2] <= 0.0:
            h0[1] = h1[1]
    elif not has1:
        h1[0] = h0[0]
        if h1[2] <= 0.0:
            h1[1] = h0[1]
    hue = wrap(h0[0] + step(h0[0], h1[0], long_arc) * t)
    return hsv_to_rgb(hue, unit(lerp(h0[1], h1[1], t)), unit(lerp(h0[2], h1[2], t)))


def fade_xy_line(a, b, t):
    xa, xb = to_xyz(*map(decode, a)), to_xyz(*map(decode, b))
    s0, s1 = sum_(xa), sum_(xb)
    mix = blend(a, b, t)
    black0, black1 = not s0 > 1e-7, not s1 > 1e-7
    if black0 and black1:
        return mix
    c0 = None if black0 else (xa[0] / s0, xa[1] / s0)
    c1 = None if black1 else (xb[0] / s1, xb[1] / s1)
    c0, c1 = c0 or c1, c1 or c0
    lum = 0.2126 * decode(mix[0]) + 0.7152 * decode(mix[1]) + 0.0722 * decode(mix[2])
    if lum <= 1e-7:
        return mix
    return xyy_to_srgb(lerp(c0[0], c1[0], t), lerp(c0[1], c1[1], t), lum)


def sum_(v):
    return v[0] + v[1] + v[2]


def fade_oklab(a, b, t):
    return oklab_to_srgb(*blend(srgb_to_oklab(*a), srgb_to_oklab(*b), t))


def fade_by_path(a, b, t, path):
    if not all(fin(v) for v in a + b + (t,)) or path > 4:
        return None
    a, b = tuple(map(clamp01, a)), tuple(map(clamp01, b))
    if t <= 0.0:
        return a
    if t >= 1.0:
        return b
    if path == 0:
        return blend(a, b, t)
    if path in (1, 2):
        return fade_hue_arc(a, b, t, path == 2)
    return fade_xy_line(a, b, t) if path == 3 else fade_oklab(a, b, t)


def fade_hue_sat(h0, s0, h1, s1, t, path):
    if not all(fin(v) for v in (h0, s0, h1, s1, t)) or path > 4:
        return None
    t, s0, s1 = clamp01(t), clamp01(s0), clamp01(s1)
    if t <= 0.0:
        return (wrap(h0), s0)
    if t >= 1.0:
        return (wrap(h1), s1)
    if path == 0:
        return (lerp(h0, h1, t), lerp(s0, s1, t))
    if path in (1, 2):
        w0, w1 = wrap(h0), wrap(h1)
        a, b = (w1 if s0 == 0.0 else w0), (w0 if s1 == 0.0 else w1)
        return (wrap(a + step(a, b, path == 2) * t), unit(lerp(s0, s1, t)))
    ca, cb = hsv_to_rgb(wrap(h0), s0, 1.0), hsv_to_rgb(wrap(h1), s1, 1.0)
    c = fade_xy_line(ca, cb, t) if path == 3 else fade_oklab(ca, cb, t)
    return rgb_to_hsv(*c)[:2]


def fade_cct_level(l0, l1, t, mired, kmin, kmax):
    if not fin(l0) or not fin(l1) or not fin(t):
        return None
    if t <= 0.0:
        return clamp01(l0)
    if t >= 1.0:
        return clamp01(l1)
    L = lerp(l0, l1, t)
    if (not mired or not fin(kmin) or not kmin > 0.0 or not fin(kmax) or not kmax > 0.0
            or abs(kmax - kmin) <= 1e-4):
        return L
    k0 = kmin + clamp01(l0) * (kmax - kmin)
    k1 = kmin + clamp01(l1) * (kmax - kmin)
    K = kelvin_lerp(k0, k1, t)
    return L if K is None else unit((K - kmin) / (kmax - kmin))


# ---------------------------------------------------------------- the check
def flat(v):
    """A kernel result as a flat list of floats and None."""
    if v is None:
        return [None]
    if isinstance(v, bool):
        return [1.0 if v else 0.0]
    if isinstance(v, (int, float)):
        return [float(v)]
    out = []
    for e in v:
        out += flat(e)
    return out


SPECIAL = [NAN, INF, -INF, -1.0, -0.0, 0.0, 1.0, 1.5, 1e-13, 1e300, -1e300, 0.5]


def main():
    driver = sys.argv[1]
    rnd = random.Random(20240611)

    def arg(lo, hi):
        return rnd.choice(SPECIAL) if rnd.random() < 0.15 else rnd.uniform(lo, hi)

    def col(lo=-0.2, hi=1.2):
        return tuple(arg(lo, hi) for _ in range(3))

    X, Y = (-0.1, 0.9), (-0.05, 0.95)
    gens = {
        "unit_clamp": (lambda: (arg(-2, 2),), unit),
        "srgb_encode": (lambda: (arg(-0.5, 1.5),), encode),
        "srgb_decode": (lambda: (arg(-0.5, 1.5),), decode),
        "srgb_decode_clamped": (lambda: (arg(-0.5, 1.5),), lambda c: decode(unit(c))),
        "wrap_unit": (lambda: (arg(-3, 3),), wrap),
        "xy_usable": (lambda: (arg(*X), arg(*Y)), usable),
        "xy_to_uv": (lambda: (arg(*X), arg(*Y)), xy_to_uv),
        "uv_to_xy": (lambda: (arg(-0.1, 0.7), arg(-0.1, 0.7)), uv_to_xy),
        "linear_to_xyz": (col, to_xyz),
        "xyz_to_linear": (col, to_lin),
        "xyz_to_linear_precise": (col, to_lin7),
        "rgb_to_hsv": (col, rgb_to_hsv),
        "hsv_to_rgb": (lambda: (arg(-2, 3), arg(-0.2, 1.2), arg(-0.2, 1.2)), hsv_to_rgb),
        "srgb_to_oklab": (col, srgb_to_oklab),
        "oklab_to_srgb": (lambda: (arg(-0.2, 1.2), arg(-0.5, 0.5), arg(-0.5, 0.5)),
                          oklab_to_srgb),
        "xyy_to_srgb": (lambda: (arg(*X), arg(*Y), arg(-0.2, 1.5)), xyy_to_srgb),
        "xy_to_rgb_swatch": (lambda: (arg(*X), arg(*Y)), swatch),
        "xy_to_cmy": (lambda: (arg(*X), arg(*Y)), xy_to_cmy),
        "cmy_to_xy": (lambda: col(-0.3, 1.3), cmy_to_xy),
        "adapt_white_point": (
            lambda: (arg(*X), arg(*Y), float(rnd.random() < 0.6), arg(-0.2, 1.5),
                     float(rnd.randint(0, 6)), float(rnd.randint(0, 6))),
            lambda x, y, f, l, s, d: adapt(x, y, f != 0.0, l, int(s), int(d))),
        "point_in_emitter_gamut": (lambda: (arg(*X), arg(*Y)),
                                   lambda x, y: in_hull(EMITTERS, x, y)),
        "locus_xy": (lambda: (arg(500, 40000),), locus),
        "mccamy_cct": (lambda: (arg(*X), arg(*Y)), mccamy),
        "locus_normal_uv": (lambda: (arg(500, 40000),), normal),
        "cct_to_xy": (lambda: (arg(500, 40000), arg(-0.05, 0.05)), cct_to_xy),
        "locus_distance_sq": (lambda: (arg(0.1, 0.4), arg(0.2, 0.4), arg(-50, 700)),
                              lambda u, v, m: dist((u, v), m)),
        "xy_to_cct": (lambda: (arg(*X), arg(*Y)), xy_to_cct),
        "xy_to_cct_tens": (lambda: (arg(0.2, 0.6), arg(0.2, 0.5), float(rnd.random() < 0.5),
                                    arg(1500, 8000)),
                           lambda x, y, h, p: cct_tens(x, y, h != 0.0, p)),
        "mired_shift_to_xy": (lambda: (arg(-700, 700), float(rnd.randint(0, 6))),
                              lambda s, c: mired_shift(s, int(c))),
        "kelvin_lerp_mired": (lambda: (arg(-1000, 20000), arg(-1000, 20000), arg(-0.5, 1.5)),
                              kelvin_lerp),
        "fade_by_path": (lambda: col(-0.1, 1.1) + col(-0.1, 1.1) +
                         (arg(-0.2, 1.2), float(rnd.randint(0, 5))),
                         lambda *a: fade_by_path(a[0:3], a[3:6], a[6], int(a[7]))),
        "fade_hue_arc": (lambda: tuple(rnd.random() for _ in range(6)) +
                         (rnd.uniform(0.01, 0.99), float(rnd.random() < 0.5)),
                         lambda *a: fade_hue_arc(a[0:3], a[3:6], a[6], a[7] != 0.0)),
        "fade_xy_line": (lambda: tuple(rnd.random() for _ in range(6)) + (rnd.uniform(0.01, 0.99),),
                         lambda *a: fade_xy_line(a[0:3], a[3:6], a[6])),
        "fade_oklab": (lambda: tuple(rnd.random() for _ in range(6)) + (rnd.uniform(0.01, 0.99),),
                       lambda *a: fade_oklab(a[0:3], a[3:6], a[6])),
        "fade_hue_sat": (lambda: (arg(-2, 3), arg(-0.2, 1.2), arg(-2, 3), arg(-0.2, 1.2),
                                  arg(-0.2, 1.2), float(rnd.randint(0, 5))),
                         lambda *a: fade_hue_sat(*a[:5], int(a[5]))),
        "fade_cct_level": (lambda: (arg(-0.2, 1.2), arg(-0.2, 1.2), arg(-0.2, 1.2),
                                    float(rnd.random() < 0.7), arg(1000, 10000), arg(1000, 10000)),
                           lambda l0, l1, t, m, a, b: fade_cct_level(l0, l1, t, m != 0.0, a, b)),
    }

    calls = []  # (name, args, expected)
    for name, (gen, model) in gens.items():
        count = 300 if name in ("xy_to_cct", "xy_to_cct_tens") else 1500
        for _ in range(count):
            a = gen()
            calls.append((name, a, flat(model(*a))))
    # Point sets for the hull: random, with repeats and points collinear in uv.
    for _ in range(1500):
        n = rnd.randint(0, 8)
        pts = [(rnd.uniform(0, 0.8), rnd.uniform(0, 0.8)) for _ in range(n)]
        if pts and rnd.random() < 0.3:
            pts += rnd.sample(pts, rnd.randint(1, len(pts)))
        if rnd.random() < 0.15:
            pts = [(0.0, rnd.uniform(0.05, 0.8)) for _ in range(rnd.randint(2, 5))]
        if rnd.random() < 0.1 and pts:
            pts[0] = (rnd.choice(SPECIAL), pts[0][1])
        x, y = arg(0, 0.8), arg(0, 0.8)
        if len(pts) >= 2 and rnd.random() < 0.3:  # a corner or a point of an edge
            (ax, ay), (bx, by) = pts[0], pts[1]
            f = rnd.choice([0.0, 0.5, rnd.random()])
            x, y = ax + (bx - ax) * f, ay + (by - ay) * f
        enc = (float(len(pts)),) + tuple(c for p in pts for c in p)
        calls.append(("uv_convex_hull", enc, flat(hull(pts))))
        calls.append(("uv_point_in_hull", enc + (x, y), flat(in_hull(pts, x, y))))

    text = "".join(name + "".join(" " + v.hex() for v in a) + "\n" for name, a, _ in calls)
    proc = subprocess.run([driver], input=text, capture_output=True, text=True, check=True)
    lines = proc.stdout.splitlines()
    if len(lines) != len(calls):
        print(f"driver answered {len(lines)} of {len(calls)} calls", file=sys.stderr)
        return 1

    def parse(tok):
        return None if tok == "none" else float.fromhex(tok)

    def agree(want, got):
        if want is None or got is None:
            return want is got
        if math.isnan(want) or math.isnan(got):
            return math.isnan(want) and math.isnan(got)
        if want == got:
            return True
        return abs(want - got) <= 1e-12 * max(abs(want), abs(got))

    failures = 0
    for (name, a, want), line in zip(calls, lines):
        toks = line.split()
        got = [parse(t) for t in toks[1:]]
        if toks[0] != name or len(got) != len(want) or not all(map(agree, want, got)):
            failures += 1
            if failures <= 20:
                print(f"MISMATCH {name}{a}: model {want}, kernel {got}", file=sys.stderr)
    per = {}
    for name, _, _ in calls:
        per[name] = per.get(name, 0) + 1
    print(f"{len(calls)} calls over {len(per)} kernels, {failures} mismatches")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

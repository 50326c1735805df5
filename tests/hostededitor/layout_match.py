"""Whether two pictures of the editor show the same layout: the plug-in window as the system's
web view drew it and the page as Chromium drew it. Fonts are smoothed differently and images
scaled by other filters, so pixels are never compared one by one: the pictures are first
aligned, then compared as coarse luminance blocks, as edge maps and control by control."""

from PIL import Image, ImageChops, ImageFilter, ImageStat

# Alignment: searched over +-SEARCH px, first on a picture reduced COARSE times, then to the pixel.
SEARCH = 48
COARSE = 4
# A layout counts as in place when its best alignment is at most this far off.
MAX_OFFSET = 3
# Whole picture: luminance of 8 x 8 blocks, and edges of the picture reduced 4 times.
BLOCK = 8
MIN_BLOCK_CORRELATION = 0.95
EDGE_SCALE = 4
MIN_EDGE_CORRELATION = 0.85
# Each control: its box with a margin, softened so smoothing and sub-pixel placement do not count.
CONTROL_MARGIN = 4
CONTROL_BLUR = 1.5
MIN_CONTROL_CORRELATION = 0.75


def correlation(a, b):
    """Pearson correlation of two grey pictures of one size; 0 when either is flat."""
    xa, xb = list(a.getdata()), list(b.getdata())
    n = len(xa)
    ma, mb = sum(xa) / n, sum(xb) / n
    sab = saa = sbb = 0.0
    for x, y in zip(xa, xb):
        dx, dy = x - ma, y - mb
        sab += dx * dy
        saa += dx * dx
        sbb += dy * dy
    return sab / (saa * sbb) ** 0.5 if saa > 0 and sbb > 0 else 0.0


def reduced(img, factor):
    return img.resize((img.width // factor, img.height // factor), Image.BOX)


def overlap(a, b, dx, dy):
    """The parts of a and b that meet when a's content sits (dx, dy) from b's."""
    w, h = a.width - abs(dx), a.height - abs(dy)
    ax, ay = max(dx, 0), max(dy, 0)
    bx, by = max(-dx, 0), max(-dy, 0)
    return a.crop((ax, ay, ax + w, ay + h)), b.crop((bx, by, bx + w, by + h))


def mean_difference(a, b, dx, dy):
    pa, pb = overlap(a, b, dx, dy)
    return ImageStat.Stat(ImageChops.difference(pa, pb)).mean[0]


def best_offset(a, b, centre, reach):
    candidates = [(centre[0] + x, centre[1] + y) for y in range(-reach, reach + 1) for x in range(-reach, reach + 1)]
    return min(candidates, key=lambda d: (mean_difference(a, b, *d), abs(d[0]) + abs(d[1])))


def alignment(window, page):
    """Where the window's content sits against the page's, to the pixel."""
    coarse = best_offset(reduced(window, COARSE), reduced(page, COARSE), (0, 0), SEARCH // COARSE)
    return best_offset(window, page, (coarse[0] * COARSE, coarse[1] * COARSE), COARSE)


def layout_faults(window, page, boxes):
    """Everything in which the window's layout differs from the page's, as readable lines.
    boxes maps each control's path to its [x, y, w, h] in the page picture."""
    if window.size != page.size:
        return ["window is %d x %d, page %d x %d" % (window.size + page.size)]
    window, page = window.convert("L"), page.convert("L")
    faults = []
    shift = alignment(window, page)
    if max(abs(shift[0]), abs(shift[1])) > MAX_OFFSET:
        faults.append("window content is shifted by (%d, %d) px" % shift)
        shift = (0, 0)
    # The rest is judged with a small offset taken out.
    w, p = overlap(window, page, *shift)

    blocks = correlation(reduced(w, BLOCK), reduced(p, BLOCK))
    if blocks < MIN_BLOCK_CORRELATION:
        faults.append("block luminance correlation %.3f < %.2f" % (blocks, MIN_BLOCK_CORRELATION))
    edges = correlation(reduced(w, EDGE_SCALE).filter(ImageFilter.FIND_EDGES),
                        reduced(p, EDGE_SCALE).filter(ImageFilter.FIND_EDGES))
    if edges < MIN_EDGE_CORRELATION:
        faults.append("edge map correlation %.3f < %.2f" % (edges, MIN_EDGE_CORRELATION))

    blur = ImageFilter.GaussianBlur(CONTROL_BLUR)
    for path, (x, y, bw, bh) in sorted(boxes.items()):
        left, top = max(round(x) - CONTROL_MARGIN, 0, -shift[0]), max(round(y) - CONTROL_MARGIN, 0, -shift[1])
        right = min(round(x + bw) + CONTROL_MARGIN, page.width, page.width - shift[0])
        bottom = min(round(y + bh) + CONTROL_MARGIN, page.height, page.height - shift[1])
        area = (left, top, right, bottom)
        moved = (left + shift[0], top + shift[1], right + shift[0], bottom + shift[1])
        c = correlation(window.crop(moved).filter(blur), page.crop(area).filter(blur))
        if c < MIN_CONTROL_CORRELATION:
            faults.append("control %s differs (correlation %.3f < %.2f)" % (path, c, MIN_CONTROL_CORRELATION))
    return faults

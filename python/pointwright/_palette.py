"""More colours than a table's symbols index (255) mapped onto 255 with
median cut, as the command-line host's --reduce-colors does
(cli/palette.cpp)."""

import numpy as np

MAX_COLORS = 255


def reduce_colors(colors, max_colors=MAX_COLORS):
    """colors: an array of 0xRRGGBB. Returns (the array with each colour
    replaced, distinct colours before, after, the largest change as the RGB
    distance, and the colour that moved most (from, to)).

    Median cut (Heckbert, 1982): the distinct colours, each weighted by its
    points, start as one box; the box with the widest range along one
    channel is split there at the weighted median until there are
    max_colors boxes; each colour becomes its box's weighted mean,
    rounded."""
    distinct, inverse, counts = np.unique(colors, return_inverse=True, return_counts=True)
    rgb = np.stack([(distinct >> 16) & 0xFF, (distinct >> 8) & 0xFF, distinct & 0xFF],
                   axis=1).astype(np.int64)

    def measure(box):
        span = rgb[box].max(axis=0) - rgb[box].min(axis=0)
        return int(span.max()), int(span.argmax())

    boxes = [np.arange(len(distinct))]
    ranges = [measure(boxes[0])]
    while len(boxes) < max_colors:
        widest = max(range(len(boxes)), key=lambda i: ranges[i][0])
        spread, channel = ranges[widest]
        if spread <= 0:
            break
        box = boxes[widest]
        order = np.lexsort((distinct[box], rgb[box, channel]))
        box = box[order]
        values = rgb[box, channel]
        cumulative = np.cumsum(counts[box])
        # The weighted median, moved to where the channel's value changes.
        split = int(np.searchsorted(cumulative * 2, cumulative[-1])) + 1
        while split < len(box) and values[split] == values[split - 1]:
            split += 1
        if split == len(box):
            split = len(box) - 1
            while values[split] == values[split - 1]:
                split -= 1
        boxes[widest], second = box[:split], box[split:]
        ranges[widest] = measure(boxes[widest])
        boxes.append(second)
        ranges.append(measure(second))

    replacement = np.empty(len(distinct), dtype=np.int64)
    for box in boxes:
        weights = counts[box].astype(np.float64)
        mean = np.clip(np.floor((rgb[box] * weights[:, None]).sum(axis=0) / weights.sum() + 0.5),
                       0, 255).astype(np.int64)
        replacement[box] = mean[0] << 16 | mean[1] << 8 | mean[2]
    new_rgb = np.stack([(replacement >> 16) & 0xFF, (replacement >> 8) & 0xFF,
                        replacement & 0xFF], axis=1)
    change = np.sqrt(((rgb - new_rgb) ** 2).sum(axis=1))
    worst = int(change.argmax()) if len(change) else 0
    result = replacement[inverse].astype(np.uint32)
    return (result, len(distinct), len(boxes), float(change.max()) if len(change) else 0.0,
            (int(distinct[worst]), int(replacement[worst])) if len(change) else (0, 0))

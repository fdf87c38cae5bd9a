#!/usr/bin/env python3
"""Draws the live screen's piece images (assets/piece-<w|b><letter>.svg).

Each piece is a few simple shapes on a 45x45 grid: white pieces are light
with a dark outline, black pieces dark with a light inner line, so both
read on light and dark squares alike. Run from the source folder."""
import os

SHAPES = {
    # pawn: head, neck, base
    "p": """<circle cx="22.5" cy="12" r="5.5"/>
<path d="M17 20h11l-2.5 3.5c2.5 4 4 8 4.5 12H15c.5-4 2-8 4.5-12z"/>
<rect x="11" y="35" width="23" height="5" rx="1.5"/>""",
    # rook: battlements, tower, base
    "r": """<path d="M11 9h5v4h4V9h5v4h4V9h5v7l-3 3v13l3 3H11l3-3V19l-3-3z"/>
<rect x="9" y="35" width="27" height="5" rx="1.5"/>""",
    # knight: a horse's head
    "n": """<path d="M14 35c0-7 3-11 8-15-3 0-6 1-8 4l-3-3c1-5 5-10 11-12l1-3 2 3c6 1 11 8 11 17 0 4-1 7-2 9z"/>
<circle cx="21" cy="14" r="1.3" class="d"/>
<rect x="10" y="35" width="26" height="5" rx="1.5"/>""",
    # bishop: mitre with a slit, ball on top
    "b": """<circle cx="22.5" cy="7.5" r="3"/>
<path d="M22.5 10c6 4 9 9 9 14 0 4-2 6-3 8h-12c-1-2-3-4-3-8 0-5 3-10 9-14z"/>
<path d="M20 22h5M22.5 19.5v5" class="d" fill="none" stroke-width="1.6"/>
<rect x="10" y="35" width="25" height="5" rx="1.5"/>""",
    # queen: crown of five points with balls
    "q": """<circle cx="7" cy="12" r="2.5"/><circle cx="15" cy="8" r="2.5"/><circle cx="22.5" cy="6.5" r="2.5"/><circle cx="30" cy="8" r="2.5"/><circle cx="38" cy="12" r="2.5"/>
<path d="M8 14l5 17h19l5-17-7 9-1-13-5.5 12-5.5-12-1 13z"/>
<rect x="10" y="32" width="25" height="8" rx="2"/>""",
    # king: cross over a crown
    "k": """<path d="M21 4h3v3h3v3h-3v4h-3v-4h-3V7h3z"/>
<path d="M22.5 14c4 0 5 4 5 6 3-3 9-3 10 2 1 5-4 9-6 11H14c-2-2-7-6-6-11 1-5 7-5 10-2 0-2 1-6 4.5-6z"/>
<rect x="11" y="33" width="23" height="7" rx="2"/>""",
}

STYLE = {
    "w": ("#fbfbf8", "#1d1d1d", "#1d1d1d"),
    "b": ("#262626", "#0a0a0a", "#e8e8e8"),
}

def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")
    for colour, (fill, stroke, detail) in STYLE.items():
        for letter, shape in SHAPES.items():
            svg = (
                '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 45 45">\n'
                f'<style>*{{fill:{fill};stroke:{stroke};stroke-width:1.5;'
                f'stroke-linejoin:round}} .d{{fill:{detail};stroke:{detail}}}</style>\n'
                f"{shape}\n</svg>\n"
            )
            with open(os.path.join(out, f"piece-{colour}{letter}.svg"), "w") as f:
                f.write(svg)

if __name__ == "__main__":
    main()

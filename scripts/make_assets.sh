#!/usr/bin/env bash
# Draws the board images (56x56 GIFs) into the assets/ folder next to this
# scripts/ folder. Safe to run again: every image is redrawn from scratch.
#
# Names: [s]<piececolour><squareshade><piece>.gif
#   piececolour  w | b          squareshade  w (light) | b (dark)
#   piece        pawn rook knight bishop queen king
#   empty squares: bwblank.gif (light), bbblank.gif (dark)
#   a leading "s" marks the currently selected square.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$(cd "$here/.." && pwd)/assets
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

# --- tools -------------------------------------------------------------------
need=()
command -v convert >/dev/null 2>&1 || need+=(imagemagick)
[ -f "$font" ] || need+=(fonts-dejavu-core)
if [ ${#need[@]} -gt 0 ]; then
    echo "installing: ${need[*]}" >&2
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    # Another apt-get may hold the dpkg lock: wait and retry a while.
    ok=0
    for _ in $(seq 1 30); do
        if "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
               apt-get install -y --no-install-recommends "${need[@]}"; then
            ok=1; break
        fi
        "${sudo_cmd[@]}" apt-get update || true
        sleep 10
    done
    [ "$ok" -eq 1 ] || { echo "could not install ${need[*]}" >&2; exit 1; }
fi

# --- look --------------------------------------------------------------------
size=56
light='#f0d9b5'          # light square
dark='#b58863'           # dark square
sel_light='#f6ec7a'      # selected light square (yellow tint)
sel_dark='#c9b43c'       # selected dark square (olive tint)
sel_border='#1e8c2e'     # green frame round the selected square
border=4                 # frame width in pixels
pointsize=56             # glyph size: pieces come out about 42 pixels tall

# The solid (black-piece) glyphs are used for both colours; white pieces are
# filled white with a dark outline, black pieces black with a thin light one.
declare -A glyph=(
    [king]=$'\xe2\x99\x9a'    # U+265A
    [queen]=$'\xe2\x99\x9b'   # U+265B
    [rook]=$'\xe2\x99\x9c'    # U+265C
    [bishop]=$'\xe2\x99\x9d'  # U+265D
    [knight]=$'\xe2\x99\x9e'  # U+265E
    [pawn]=$'\xe2\x99\x9f'    # U+265F
)
pieces=(pawn rook knight bishop queen king)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

# piece PNG (transparent): outline drawn first and wider, body on top, so
# the outline only shows around the shape and inside its openings.
draw_piece() { # colour piece file
    local fill stroke width
    if [ "$1" = w ]; then fill='#ffffff'; stroke='#1a1a1a'; width=3
    else                  fill='#000000'; stroke='#f4f4f4'; width=2
    fi
    convert -size 90x90 xc:none -font "$font" -pointsize "$pointsize" \
        -gravity center \
        -fill "$stroke" -stroke "$stroke" -strokewidth "$width" \
        -annotate +0+0 "${glyph[$2]}" \
        -fill "$fill" -stroke none \
        -annotate +0+0 "${glyph[$2]}" \
        -trim +repage "$3"
}

# square PNG: shade w|b, selected 0|1
draw_square() { # shade selected file
    local bg
    if [ "$1" = w ]; then bg=$light; else bg=$dark; fi
    if [ "$2" = 1 ]; then
        if [ "$1" = w ]; then bg=$sel_light; else bg=$sel_dark; fi
        convert -size "$((size - 2 * border))x$((size - 2 * border))" \
            "xc:$bg" -bordercolor "$sel_border" -border "$border" "$3"
    else
        convert -size "${size}x${size}" "xc:$bg" "$3"
    fi
}

to_gif() { # in.png out.gif
    convert "$1" -alpha off +dither -colors 64 -strip "$2"
}

for c in w b; do
    for p in "${pieces[@]}"; do
        draw_piece "$c" "$p" "$tmp/$c$p.png"
    done
done

n=0
for sel in 0 1; do
    prefix=; [ "$sel" = 1 ] && prefix=s
    for shade in w b; do
        draw_square "$shade" "$sel" "$tmp/sq$shade$sel.png"
        to_gif "$tmp/sq$shade$sel.png" "$out/${prefix}b${shade}blank.gif"
        n=$((n + 1))
        for c in w b; do
            for p in "${pieces[@]}"; do
                convert "$tmp/sq$shade$sel.png" "$tmp/$c$p.png" \
                    -gravity center -geometry +0+1 -composite "$tmp/out.png"
                to_gif "$tmp/out.png" "$out/$prefix$c$shade$p.gif"
                n=$((n + 1))
            done
        done
    done
done
echo "wrote $n images to $out"

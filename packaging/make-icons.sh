#!/usr/bin/env bash
# Regenerates every icon file of the program from one drawing: an indigo
# rounded tile with a white pen and its stroke. The favicon is the glyph alone.
# Needs ImageMagick 6 (convert) and python3. The outputs are committed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
icons="$root/manifest/icons"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

S=1024
# The glyph: a pen at 45 degrees (body, then nib) and the wave it drew.
# A wave as short round-capped line segments (ImageMagick 6 fills open paths).
wave() {
  python3 -c 'import math
pts=[(140+i*10, 790-45*math.sin(i/20*2*math.pi)) for i in range(21)]
print(" ".join("line %.1f,%.1f %.1f,%.1f" % (a+b) for a,b in zip(pts,pts[1:])))'
}
glyph() { # $1 = output, $2 = colour
  convert -size ${S}x${S} xc:none \
    -draw "fill none stroke $2 stroke-width 64 stroke-linecap round $(wave)" \
    -stroke none -fill "$2" \
    -draw "translate 633,467 rotate 45 roundrectangle -75,-330 75,150 34,34" \
    -draw "translate 633,467 rotate 45 polygon -75,185 75,185 0,330" \
    "$1"
}
glyph "$work/glyph.png" white
glyph "$work/glyph-dark.png" '#4f46e5'
convert -size ${S}x${S} xc:none -fill '#4f46e5' -draw "roundrectangle 32,32 991,991 210,210" "$work/tile.png"
convert "$work/tile.png" "$work/glyph.png" -compose over -composite "$work/full.png"

png() { # $1 = source, $2 = size, $3 = output
  convert "$1" -filter Lanczos -resize "${2}x${2}" -strip -interlace none \
    -define png:color-type=6 -define png:bit-depth=8 "PNG32:$3"
}
for s in 16 24 32 48 64 128 256 512; do png "$work/full.png" $s "$work/$s.png"; done
cp "$work/32.png" "$icons/32x32.png"
cp "$work/32.png" "$icons/icon_32x32.png"
cp "$work/128.png" "$icons/icon_128x128.png"
cp "$work/256.png" "$icons/icon_256x256.png"
# The default window icon: the same 32 x 32 picture as raw RGBA rows.
convert "$icons/32x32.png" -depth 8 "RGBA:$icons/32x32.rgba"
png "$work/glyph-dark.png" 32 "$root/web/public/favicon.png"

python3 - "$work" "$icons" <<'PY'
import struct, sys, os
work, icons = sys.argv[1], sys.argv[2]
read = lambda s: open(os.path.join(work, f"{s}.png"), "rb").read()

# ICO whose images are all PNG streams.
sizes = [16, 24, 32, 48, 64, 256]
images = [read(s) for s in sizes]
out = struct.pack("<HHH", 0, 1, len(sizes))
offset = 6 + 16 * len(sizes)
for s, data in zip(sizes, images):
    out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
open(os.path.join(icons, "icon.ico"), "wb").write(out + b"".join(images))

# ICNS with PNG entries.
kinds = [(b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128), (b"ic08", 256), (b"ic09", 512)]
body = b"".join(k + struct.pack(">I", 8 + len(read(s))) + read(s) for k, s in kinds)
open(os.path.join(icons, "icon.icns"), "wb").write(b"icns" + struct.pack(">I", 8 + len(body)) + body)
PY
echo "icons written to $icons"

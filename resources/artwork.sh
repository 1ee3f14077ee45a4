#!/usr/bin/env bash
# Draws the launcher's own artwork (ImageMagick): icons 129 (32x32) and 130 (16x16), the
# banner 147 (560x92, 255 colours) and the first partner portal's banner 148 (559x108).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
convert -size 32x32 radial-gradient:'#ffd75e'-'#c0581a' -fill '#2a1606' -font DejaVu-Sans-Bold -pointsize 24 \
  -gravity center -annotate +0+1 'W' -alpha set \
  \( -size 32x32 xc:none -fill white -draw 'roundrectangle 0,0 31,31 7,7' \) -compose DstIn -composite PNG32:icon129.png
convert -size 16x16 radial-gradient:'#ffd75e'-'#c0581a' -fill '#2a1606' -font DejaVu-Sans-Bold -pointsize 13 \
  -gravity center -annotate +0+0 'W' PNG24:icon130.png
convert -size 560x92 gradient:'#1d2b53'-'#7e2553' \
  \( -size 560x92 xc:none -fill '#ffd75e' -draw 'circle 64,46 64,10' -fill '#c0581a' -draw 'circle 64,46 64,22' \) \
  -composite -fill '#ffd75e' -font DejaVu-Sans-Bold -pointsize 40 -annotate +120+55 'WYN' \
  -fill '#fff1e8' -font DejaVu-Sans -pointsize 16 -annotate +122+78 'An online adventure' \
  -dither None -colors 255 PNG8:bitmap147.png
convert -size 559x108 gradient:'#00533d'-'#1d6fa8' \
  \( -size 559x108 xc:none -fill '#fff1e8' -draw 'polygon 40,86 70,22 100,86' \
     -fill '#ffd75e' -draw 'polygon 62,86 84,40 106,86' \) \
  -composite -fill '#fff1e8' -font DejaVu-Sans-Bold -pointsize 38 -annotate +130+60 'WYN' \
  -font DejaVu-Sans -pointsize 16 -annotate +132+86 'on the Qorvane game portal' PNG24:bitmap148.png

#!/usr/bin/env bash
# A rendered page in the layered window under Wine and Xvfb: shown with its
# per-pixel alpha, the same pixels on screen as in the frame (text included,
# within an anti-aliasing tolerance), moved by a drag in its drag band, and
# closed by a click on its close button.
# usage: picture_window_test.sh WINDOW-FIXTURE.exe WINE-EXEC PAGE-REGIONS
set -euo pipefail
fixture=$1 run=$2 page_regions=$3
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
need_native_tools "$page_regions"
e2e_begin "$0" "$@"

title="Velmor picture $$"
"$run" "$fixture" setup default 0 "$title" "$work/expected.png" &
pid=$!

# Wine may map and replace an X window of that name while it sets the window
# up: settle on one that answers with the page's size.
geometry() { xdotool getwindowgeometry --shell "$window" 2>/dev/null | grep -E '^(X|Y|WIDTH|HEIGHT)='; }
window='' WIDTH=0 HEIGHT=0 X=0 Y=0
for _ in $(seq 1 100); do
  for candidate in $(xdotool search --name "^$title\$" 2>/dev/null || true); do
    window=$candidate
    if found=$(geometry) && eval "$found" && [ "$WIDTH" -eq 522 ] && [ "$HEIGHT" -eq 300 ]; then break 2; fi
  done
  sleep 0.2
done
[ -n "$window" ] || fail "no window titled '$title' appeared"
[ "$WIDTH" -eq 522 ] && [ "$HEIGHT" -eq 300 ] || fail "window is ${WIDTH}x$HEIGHT, not 522x300"
sleep 1  # let the first frame reach the screen
read -r screen_w screen_h < <(xdotool getdisplaygeometry)
[ "$X" -eq $(((screen_w - 522) / 2)) ] && [ "$Y" -eq $(((screen_h - 300) / 2)) ] ||
  fail "window at $X,$Y is not centred on the ${screen_w}x$screen_h screen"

# The screen under the window against the frame composited over the desktop
# colour: opaque areas match, transparent ones show the desktop.
xwd -root -silent | convert xwd:- "$work/screen.png"
python3 - "$work/screen.png" "$work/expected.png" "$X" "$Y" <<'PY' || fail "screen content differs from the frame"
import subprocess, sys, zlib, struct

def read_rgba(path):
    # PNG to raw RGBA through ImageMagick, so no Python imaging module is needed.
    raw = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True, text=True).stdout
    w, h = map(int, size.split())
    return w, h, raw

screen_path, frame_path, x0, y0 = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
sw, sh, screen = read_rgba(screen_path)
fw, fh, frame = read_rgba(frame_path)
desktop = screen[0:3]  # the root window's colour in the corner
worst, mismatched, text_checked = 0, 0, 0
for y in range(fh):
    for x in range(fw):
        i = (y * fw + x) * 4
        r, g, b, a = frame[i:i + 4]
        expected = [round(c * a / 255 + d * (255 - a) / 255) for c, d in zip((r, g, b), desktop)]
        j = ((y0 + y) * sw + (x0 + x)) * 4
        got = screen[j:j + 3]
        diff = max(abs(p - q) for p, q in zip(expected, got))
        worst = max(worst, diff)
        if diff > 24:
            mismatched += 1
# A few anti-aliased edge pixels may be blended differently; nothing more.
total = fw * fh
print(f"worst channel difference {worst}, {mismatched} of {total} pixels beyond tolerance")
sys.exit(0 if mismatched <= total // 500 else 1)
PY

# The consent text is drawn by GDI in white: the screen holds near-white
# pixels in its box.
python3 - "$work/screen.png" "$X" "$Y" <<'PY' || fail "no text pixels in the consent text box"
import subprocess, sys
path, x0, y0 = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
crop = subprocess.run(["convert", path, "-crop", f"104x16+{x0 + 85}+{y0 + 263}", "-depth", "8", "rgb:-"],
                      check=True, capture_output=True).stdout
bright = sum(1 for i in range(0, len(crop), 3) if min(crop[i:i + 3]) > 200)
print(f"{bright} bright pixels in the consent text box")
sys.exit(0 if bright >= 20 else 1)
PY

# A drag from the middle of the drag band moves the window. Under load Wine
# may enter its move loop late and apply the move later still: move in steps
# and poll for the new position.
grip=$(region_centre setup welcome drag)
read -r gx gy <<<"$grip"
old_x=$X old_y=$Y
xdotool mousemove $((X + gx)) $((Y + gy)) mousedown 1
sleep 0.5
for step in 1 2 3 4 5 6; do
  xdotool mousemove $((old_x + gx + 10 * step)) $((old_y + gy + 8 * step))
  sleep 0.1
done
sleep 0.3
xdotool mouseup 1
moved() { eval "$(geometry)" && { [ "$X" -ne "$old_x" ] || [ "$Y" -ne "$old_y" ]; }; }
wait_for 50 moved || {
  kill -0 "$pid" 2>/dev/null || fail "the window is gone after the drag"
  fail "the drag did not move the window"
}

# A click on the close button ends the program.
click_region "$window" setup welcome close
gone() { ! kill -0 "$pid" 2>/dev/null; }
wait_for 50 gone || fail "the close button did not close the window"
wait "$pid" || fail "the window program failed"
echo "picture window: shown, matched, dragged, closed"

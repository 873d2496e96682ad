#!/usr/bin/env bash
# Takes screenshots of every page/state that quenfor-ui-preview knows (or of
# the ones given as "page/state" arguments), in the light and the dark GTK
# theme, each on its own Xvfb screen of the window's size (800 x 680, or
# WIDTHxHEIGHT with -s, for instance the main window's minimum 680x600).
#
#   tools/screenshots.sh [-b BUILD_DIR] [-o OUT_DIR] [-s WIDTHxHEIGHT] [page/state ...]
#
# BUILD_DIR defaults to build/ and OUT_DIR to screenshots/ in the repository
# (git-ignored). Images are named PAGE-STATE-THEME.png. Needs xvfb-run and
# imagemagick's import (`import -window root` also shows dialogs, unlike xwd).
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
self="$repo/tools/screenshots.sh"
build="$repo/build"
out="$repo/screenshots"
size=800x680
# One shot: start the preview, wait until it reports its state reached, grab
# the screen, end the preview.
shoot() { # page state theme file size
    local page="$1" state="$2" theme="$3" file="$4" size="$5"
    local ready
    ready="$(mktemp -u)"
    local gtk_theme=""
    [[ "$theme" == dark ]] && gtk_theme="Adwaita:dark"
    GTK_THEME="$gtk_theme" "$preview" "$page" "$state" --size "$size" --ready-file "$ready" &
    local pid=$!
    for _ in $(seq 1 200); do
        [[ -e "$ready" ]] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    if [[ -e "$ready" ]]; then
        import -window root "$file"
        echo "$file"
    else
        echo "no screenshot of $page $state ($theme): the preview did not get ready" >&2
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -f "$ready"
}
# Inside Xvfb (the script runs itself there): one screenshot.
if [[ "${1:-}" == --shoot ]]; then
    preview="$2"
    shift 2
    shoot "$@"
    exit 0
fi

while getopts "b:o:s:" opt; do
    case "$opt" in
        b) build="$OPTARG" ;;
        o) out="$OPTARG" ;;
        s) size="$OPTARG" ;;
        *) echo "usage: $0 [-b BUILD_DIR] [-o OUT_DIR] [-s WIDTHxHEIGHT] [page/state ...]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

preview="$build/tools/ui-preview/quenfor-ui-preview"
if [[ ! -x "$preview" ]]; then
    echo "no $preview: build the target quenfor-ui-preview first" >&2
    exit 1
fi
for tool in xvfb-run import; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
mkdir -p "$out"

if [[ $# -gt 0 ]]; then
    cases=("$@")
else
    mapfile -t cases < <("$preview" --list | tr ' ' '/')
fi


status=0
for entry in "${cases[@]}"; do
    page="${entry%%/*}"
    state="${entry#*/}"
    for theme in light dark; do
        xvfb-run -a -s "-screen 0 ${size}x24" "$self" --shoot "$preview" \
            "$page" "$state" "$theme" "$out/$page-$state-$theme.png" "$size" || status=1
    done
done
exit $status

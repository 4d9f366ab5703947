#!/bin/sh
# Checks that every folder includes only itself and the folders below it, and that
# every document-model class is listed in its layer's class list.
#
#   document model:  fbx/time < fbx/fieldfile < fbx/core < fbx/animation < fbx/scene
#                    < fbx/evaluation < fbx/io
#   host:            koru < koruUtil, koruDB, koruAnimation (each beside the others)
#   plug-in:         fbx/*, host/*  <  plugin (frame, import, export)  <  tools
#
# Usage: check-layers.sh [source-root]. Prints each fault and exits 1 if there is any.
root="${1:-$(dirname "$0")/..}"
cd "$root" || exit 2
fail=0

rank() {
  case "$1" in
    fbx/time) echo 1 ;; fbx/fieldfile) echo 2 ;; fbx/core) echo 3 ;; fbx/animation) echo 4 ;;
    fbx/scene) echo 5 ;; fbx/evaluation) echo 6 ;; fbx/io) echo 7 ;;
    koru) echo 1 ;; koruUtil|koruDB|koruAnimation) echo 2 ;;
    *) echo 99 ;;
  esac
}

report() { echo "layer fault: $1"; fail=1; }

# Document model: an include of "fbx/<layer>/..." must name this layer or one below.
for dir in fbx/time fbx/fieldfile fbx/core fbx/animation fbx/scene fbx/evaluation fbx/io; do
  own=$(rank "$dir")
  for f in "$dir"/*.h "$dir"/*.cpp; do
    [ -f "$f" ] || continue
    grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$f" | while IFS= read -r line; do
      inc=$(echo "$line" | sed 's/.*include[[:space:]]*"\([^"]*\)".*/\1/')
      case "$inc" in
        fbx/*/*) layer=$(echo "$inc" | cut -d/ -f1-2)
                 r=$(rank "$layer")
                 if [ "$r" -gt "$own" ]; then echo "layer fault: $f:${line%%:*} includes $inc (above $dir)"; fi ;;
        koru*/*|plugin/*|tools/*) echo "layer fault: $f:${line%%:*} includes $inc (the document model uses no host or plug-in code)" ;;
      esac
    done
  done
done > /tmp/check-layers.$$ 2>&1
[ -s /tmp/check-layers.$$ ] && { cat /tmp/check-layers.$$; fail=1; }
rm -f /tmp/check-layers.$$

# Host libraries: koru includes only itself; the others include koru and themselves.
for dir in host/koru host/koruUtil host/koruDB host/koruAnimation; do
  name=${dir#host/}
  own=$(rank "$name")
  out=$(grep -rn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$dir" --include=*.h --include=*.cpp |
    sed 's/^\([^:]*:[0-9]*\):.*include[[:space:]]*"\([^"]*\)".*/\1 \2/' |
    while read -r where inc; do
      top=$(echo "$inc" | cut -d/ -f1)
      case "$inc" in */*) ;; *) continue ;; esac
      [ "$top" = "$name" ] && continue
      case "$top" in
        koru|koruUtil|koruDB|koruAnimation) [ "$(rank "$top")" -ge "$own" ] && echo "layer fault: $where includes $inc" ;;
        fbx|plugin|tools) echo "layer fault: $where includes $inc (the host knows nothing of FBX)" ;;
      esac
    done)
  [ -n "$out" ] && { echo "$out"; fail=1; }
done

# The plug-in never includes the tools.
out=$(grep -rn '#[[:space:]]*include[[:space:]]*"tools/' plugin 2>/dev/null)
[ -n "$out" ] && { echo "layer fault: $out"; fail=1; }

# Every class a layer defines is in that layer's class list (no registration happens
# behind the list's back).
for pair in core:Core animation:Animation scene:Scene evaluation:Evaluation io:IO; do
  dir=fbx/${pair%%:*}; list=$dir/KFbx${pair#*:}Classes.cpp
  for cls in $(grep -ho '^KFBXOBJECT_IMPLEMENT\(_ABSTRACT\)\?([A-Za-z0-9_]*' "$dir"/*.cpp | sed 's/.*(//'); do
    grep -q "$cls::Definition()" "$list" || { echo "layer fault: class $cls of $dir is missing from $list"; fail=1; }
  done
done

[ "$fail" -eq 0 ] && echo "layers: every include looks down, every class is listed"
exit "$fail"

#!/bin/sh
# The compiler launcher of the source checks (zv_add_source_checks): runs the compile command it is
# given for the syntax only and leaves an empty object file in its place, so the build tool sees
# the check done and repeats it only when the source or a header it includes changes.
out=
prev=
for arg in "$@"; do
  [ "$prev" = "-o" ] && out=$arg
  prev=$arg
done
"$@" -fsyntax-only || exit
[ -z "$out" ] || : > "$out"

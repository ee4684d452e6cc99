#!/bin/sh
# `make run` and `make test` of a copy of the Makefile, with the install step, CMake, ctest and
# the program replaced by stand-ins that write down that they ran:
# - without a display, or with one named that is not there, `make run` stops at once, saying so
#   and naming a command that works, before installing or building anything;
# - with a display it installs, configures the new build folder, builds and runs the program;
#   run again, it builds and runs without configuring;
# - `make test` needs no display (it makes its own);
# - the install step asks the package database again only when something may have changed.
# Run it on a display (its ctest entry runs it under xvfb-run): SOURCE is the project's folder.
set -u
SOURCE=${1:?usage: make_run_test.sh PROJECT_FOLDER}
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

[ -n "${DISPLAY:-}" ] || { echo "FAILED: needs a display (run it under xvfb-run)"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/make-run-test.XXXXXX") && [ -d "$work" ] || { echo "FAILED: no scratch folder"; exit 1; }
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/project/scripts" "$work/bin"
cp "$SOURCE/Makefile" "$work/project/"
cp "$SOURCE/scripts/check-display.sh" "$work/project/scripts/"
log=$work/log
cat > "$work/project/scripts/install-deps.sh" <<EOF
#!/bin/sh
echo "install" >> "$log"
EOF
# CMake and Ninja: configuring writes build.ninja; building (cmake --build or ninja -C) writes a
# program that notes it ran.
for tool in cmake ninja; do
  cat > "$work/bin/$tool" <<EOF
#!/bin/sh
echo "$tool \$*" >> "$log"
while [ \$# -gt 0 ]; do
  case \$1 in
    -B) mkdir -p "\$2" && : > "\$2/build.ninja"; shift ;;
    --build | -C) mkdir -p "\$2/app" && printf '#!/bin/sh\necho "program ran" >> "$log"\n' > "\$2/app/ombrix" &&
                  chmod +x "\$2/app/ombrix"; shift ;;
  esac
  shift
done
EOF
done
cat > "$work/bin/ctest" <<EOF
#!/bin/sh
echo "ctest" >> "$log"
EOF
chmod +x "$work/project/scripts/install-deps.sh" "$work/bin/cmake" "$work/bin/ninja" "$work/bin/ctest"

# An X display number with no server.
n=$((600 + $$ % 300))
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
display=$DISPLAY

# make TARGET with the environment the rest of the arguments give (display variables unset
# unless given); its output in $work/said, its status in $status.
make_with() {
  target=$1; shift
  : > "$log"
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE -u WAYLAND_SOCKET \
    PATH="$work/bin:$PATH" "$@" make -C "$work/project" --no-print-directory "$target" > "$work/said" 2>&1
  status=$?
}
said() { grep -qF -- "$1" "$work/said" || fail "$case: does not say \"$1\": $(cat "$work/said")"; }
did_nothing() { [ ! -s "$log" ] || fail "$case: ran before stopping: $(cat "$log")"; }
stopped() { [ "$status" -ne 0 ] || fail "$case: did not stop"; }

case="no display named"
make_with run
stopped; did_nothing
said "make run: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)"
said "xvfb-run make run"

case="an X display with no server"
make_with run DISPLAY=":$n"
stopped; did_nothing
said "the X display \":$n\" (DISPLAY) cannot be reached"
said "xvfb-run make run"

case="a Wayland display with no compositor"
make_with run WAYLAND_DISPLAY=no-compositor XDG_RUNTIME_DIR="$work"
stopped; did_nothing
said "the Wayland display \"no-compositor\" (WAYLAND_DISPLAY) cannot be reached: no compositor listens at $work/no-compositor"

case="the X platform asked for without DISPLAY"
make_with run QT_QPA_PLATFORM=xcb
stopped; did_nothing
said "DISPLAY is not set for the X platform asked for"

case="a display: first run"
make_with run DISPLAY="$display"
[ "$status" -eq 0 ] || fail "$case: failed: $(cat "$work/said")"
expected="install
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_TESTS=OFF
ninja -C build/release -j"
got=$(sed 's/ -j .*/ -j/' "$log" | grep -v "program ran")
[ "$got" = "$expected" ] || fail "$case: ran \"$got\""
grep -q "program ran" "$log" || fail "$case: the program did not run"

case="a display: run again"
make_with run DISPLAY="$display"
[ "$status" -eq 0 ] || fail "$case: failed: $(cat "$work/said")"
got=$(sed 's/ -j .*/ -j/' "$log")
[ "$got" = "install
ninja -C build/release -j
program ran" ] || fail "$case: ran \"$got\""

case="make test without a display"
make_with test
[ "$status" -eq 0 ] || fail "$case: failed: $(cat "$work/said")"
grep -q "^cmake -S . -B build/test" "$log" && grep -q "^ctest" "$log" || fail "$case: ran \"$(cat "$log")\""

# The install step itself: asked again only when something may have changed. The package
# database and the locale list are stand-ins that find everything present.
mkdir -p "$work/deps/scripts"
cp "$SOURCE/scripts/install-deps.sh" "$work/deps/scripts/"
printf '#!/bin/sh\necho dpkg-query >> "%s"\nfor a; do case $a in -*) ;; *) echo "$a install ok installed" ;; esac; done\n' \
  "$log" > "$work/bin/dpkg-query"
printf '#!/bin/sh\nprintf "C\\nC.utf8\\nPOSIX\\nar_EG.utf8\\nde_DE.utf8\\n"\n' > "$work/bin/locale"
chmod +x "$work/bin/dpkg-query" "$work/bin/locale"
install_step() {
  : > "$log"
  PATH="$work/bin:$PATH" "$work/deps/scripts/install-deps.sh" > "$work/said" 2>&1 || fail "$case: failed: $(cat "$work/said")"
}
case="install step, first run"
install_step
grep -q dpkg-query "$log" || fail "$case: did not ask the package database"
case="install step, nothing changed"
install_step
[ ! -s "$log" ] || fail "$case: asked again"
case="install step, its list changed"
sleep 0.01; touch "$work/deps/scripts/install-deps.sh"
install_step
grep -q dpkg-query "$log" || fail "$case: did not ask the package database"

[ "$failures" -eq 0 ] && echo "make run and make test: all cases passed"
exit "$failures"

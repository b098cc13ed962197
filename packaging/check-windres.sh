#!/usr/bin/env bash
# Proves the Windows resource script valid by compiling it with mingw's windres.
# usage: packaging/check-windres.sh <configured-build-dir>
# (CMake writes <build-dir>/packaging/inkveil.rc from packaging/inkveil.rc.in.)
set -euo pipefail
build="${1:?usage: $0 <configured-build-dir>}"
rc="$build/packaging/inkveil.rc"
[[ -f "$rc" ]] || { echo "no $rc: configure the build first" >&2; exit 1; }
version="$(sed -n 's/^#define INKVEIL_VERSION_TEXT "\(.*\)"$/\1/p' "$rc")"
res="$build/packaging/inkveil.res"
obj="$build/packaging/inkveil.res.o"
# The host's C preprocessor stands in for mingw's gcc, which is not needed otherwise.
x86_64-w64-mingw32-windres --preprocessor=cpp --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED \
  --input-format=rc --output-format=res -i "$rc" -o "$res"
x86_64-w64-mingw32-windres --input-format=res --output-format=coff -i "$res" -o "$obj"
# The version block's strings are UTF-16 in the compiled resources.
for text in CompanyName fernwick FileDescription ProductVersion "$version"; do
  strings -el "$res" | grep -qx -- "$text" || { echo "compiled resources lack \"$text\"" >&2; exit 1; }
done
echo "windres: $rc compiles (version $version)"

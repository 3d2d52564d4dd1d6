#!/usr/bin/env bash
# Fails when the layering rots: a layer including a header of a layer above
# it, a data sub-layer including one above or beside it, a private
# `*_internal.h` included from outside its folder, or a Qt header outside
# ui/qt/ and output/qt/.
set -u
root=${1:?source folder}
cd "$root" || exit 2
layers=(platform core expr data proc output ui menus app)
fail=0

# The includes of one folder's sources (recursively) matching a pattern.
includes() {
  grep -rnE "#include +\"$2" "$1" --include='*.h' --include='*.cpp' 2>/dev/null
}

for ((i = 0; i < ${#layers[@]}; i++)); do
  layer=${layers[$i]}
  [ -d "$layer" ] || continue
  for ((j = i + 1; j < ${#layers[@]}; j++)); do
    above=${layers[$j]}
    hits=$(includes "$layer" "$above/")
    if [ -n "$hits" ]; then
      echo "layer '$layer' must not include '$above/' headers:"
      echo "$hits"
      fail=1
    fi
  done
done

# The data layer's sub-layers with their rank: a folder includes only its own
# headers and those of lower ranks. The engine and the definitions share a
# rank and so never include each other.
declare -A rank=([values]=0 [io]=1 [engine]=2 [definitions]=2 [records]=3 [builtins]=4)
if [ -d data ]; then
  strays=$(find data -maxdepth 1 \( -name '*.h' -o -name '*.cpp' \))
  if [ -n "$strays" ]; then
    echo "data/ sources belong in one of its sub-layer folders (${!rank[*]}):"
    echo "$strays"
    fail=1
  fi
  for dir in data/*/; do
    sub=$(basename "$dir")
    if [ -z "${rank[$sub]+set}" ]; then
      echo "data/$sub/ is not a known sub-layer: add it to layering_check.sh with its rank"
      fail=1
      continue
    fi
    for other in "${!rank[@]}"; do
      [ "$other" = "$sub" ] && continue
      [ "${rank[$other]}" -lt "${rank[$sub]}" ] && continue
      hits=$(includes "data/$sub" "data/$other/")
      if [ -n "$hits" ]; then
        echo "data/$sub/ must not include 'data/$other/' headers:"
        echo "$hits"
        fail=1
      fi
    done
  done
  # Values, stream files and the engine sit below the expressions; the engine
  # uses nothing but core and platform.
  for sub in values io engine; do
    [ -d "data/$sub" ] || continue
    hits=$(includes "data/$sub" "expr/")
    if [ -n "$hits" ]; then
      echo "data/$sub/ sits below the expressions and must not include 'expr/' headers:"
      echo "$hits"
      fail=1
    fi
  done
  if [ -d data/engine ]; then
    hits=$(includes data/engine "data/" | grep -v '"data/engine/')
    if [ -n "$hits" ]; then
      echo "the data file engine uses only core and platform:"
      echo "$hits"
      fail=1
    fi
  fi
fi

# A folder's private header is for that folder alone; tests may look inside.
internal=$(grep -rnE '#include +"[^"]+_internal\.h"' --include='*.h' --include='*.cpp' . 2>/dev/null |
  grep -vE '^\./(tests|build[^/]*)/' |
  while IFS= read -r hit; do
    file=${hit%%:*}
    header=$(sed -E 's/.*#include +"([^"]+)".*/\1/' <<<"$hit")
    [ "$(dirname "${file#./}")" = "$(dirname "$header")" ] || echo "$hit"
  done)
if [ -n "$internal" ]; then
  echo "a *_internal.h is included only from its own folder:"
  echo "$internal"
  fail=1
fi

qt=$(grep -rnE '#include +<Q[A-Za-z]*(/|>)|#include +<qt' \
  --include='*.h' --include='*.cpp' . 2>/dev/null |
  grep -vE '^\./(tests/)?(ui/qt|output/qt)/|^\./build' )
if [ -n "$qt" ]; then
  echo "Qt headers are allowed only under ui/qt/ and output/qt/:"
  echo "$qt"
  fail=1
fi

[ $fail -eq 0 ] && echo "layering ok"
exit $fail

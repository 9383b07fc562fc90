#!/usr/bin/env bash
# Fails on an #include that runs against the layers drawn in
# docs/ARCHITECTURE.md: each source folder may include its own headers and
# those of the folders its line in the "layers" block names, nothing else.
# The block is also checked against the module dependencies in
# CMakeLists.txt, so the picture, the build and the code agree.
set -euo pipefail
cd "$(dirname "$0")/.."

doc=docs/ARCHITECTURE.md
declare -A allowed=()
while IFS= read -r line; do
  folder=${line%%:*}
  folder=${folder// /}
  allowed[$folder]=" ${line#*:} "
done < <(sed -n '/<!-- layers begin -->/,/<!-- layers end -->/p' "$doc" | grep -E '^ *[a-z/]+:( |$)')
if [ ${#allowed[@]} -eq 0 ]; then
  echo "check_layers: no layers block in $doc" >&2
  exit 2
fi

# The folder a path under src/ belongs to: a subfolder the block names
# (forms/runtime, serial/tty) is a layer of its own.
folder_of() {
  case $1 in
    */*/*)
      local rest=${1#*/}
      local sub=${1%%/*}/${rest%%/*}
      if [ -n "${allowed[$sub]+x}" ]; then echo "$sub"; else echo "${1%%/*}"; fi
      ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

status=0
while IFS= read -r file; do
  rel=${file#src/}
  own=$(folder_of "$rel")
  if [ -z "${allowed[$own]+x}" ]; then
    echo "$file: folder $own is not in the layers of $doc" >&2
    status=1
    continue
  fi
  while IFS=: read -r num target; do
    to=$(folder_of "$target")
    [ "$to" = "$own" ] && continue
    if [[ ${allowed[$own]} != *" $to "* ]]; then
      echo "$file:$num: includes $target, but $own may include only:${allowed[$own]}" >&2
      status=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
           sed -E 's/^([0-9]+):[^"]*"([^"]*)".*/\1:\2/')
done < <(find src -name '*.h' -o -name '*.cpp' | sort)

# The build's modules: what each sees (its dependencies, followed down) must
# be what the picture allows.
declare -A deps=() dir_of=()
while read -r name dir rest; do
  dir=${dir#src/}
  dir_of[$name]=$dir
  deps[$name]=$(sed -E 's/.*DEPS +//; s/ +LIBS.*//' <<<"$rest" | grep -v '^\$' || true)
  [[ $rest == *DEPS* ]] || deps[$name]=""
done < <(grep -E '^orderkit_module\(' CMakeLists.txt | sed -E 's/^orderkit_module\(//; s/\)$//')

sees() {
  local name=$1 d
  for d in ${deps[$name]}; do
    echo "${dir_of[$d]}"
    sees "$d"
  done
}

for name in "${!dir_of[@]}"; do
  dir=${dir_of[$name]}
  [[ $dir == tools/* ]] && continue
  want=$(tr ' ' '\n' <<<"${allowed[$dir]:-}" | { grep -v '^$' || true; } | sort -u | tr '\n' ' ')
  got=$(sees "$name" | sort -u | tr '\n' ' ')
  if [ "$want" != "$got" ]; then
    echo "CMakeLists.txt: module $name ($dir) sees: $got; $doc allows: $want" >&2
    status=1
  fi
done

[ $status -eq 0 ] && echo "layers: every include and every module dependency follows $doc"
exit $status

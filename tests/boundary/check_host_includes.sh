#!/usr/bin/env bash
# The hosts (hosts/) include of the machine only its port (machine/include/):
# no header of a device (machine/*.h) or of the program's services
# (machine/services/machine/*.h), by whatever path.
set -euo pipefail
cd "$1"
forbidden=$( (cd machine && ls -- *.h; cd services/machine && ls -- *.h) | sed 's/\./\\./g' | paste -sd'|')
hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]([^\">]*/)?($forbidden)[\">]" hosts \
         --include='*.cpp' --include='*.h' || true)
if [[ -n $hits ]]; then
  echo "hosts include machine headers outside the port:"
  echo "$hits"
  exit 1
fi
echo "the hosts include the machine's port only"

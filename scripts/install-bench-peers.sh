#!/usr/bin/env bash
# Installs the two peers the benchmark host measures against, when missing.
set -euo pipefail
exec bash "$(dirname "$0")/apt-install-missing.sh" synthv1-lv2 zynaddsubfx-lv2

#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it with the repo's
# .clang-format, naming the file and the lines. The style is applied alike by clang-format 14
# (Debian 12) and 19 (Debian 13).
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.hpp' '*.h' '*.cc' | xargs -0 -r clang-format --dry-run --Werror
echo "format: $(git ls-files '*.cpp' '*.hpp' '*.h' '*.cc' | wc -l) files as clang-format has them"

#!/usr/bin/env bash
# Exports the introduction's item files from their LibreOffice sources
# (introduction*.fodt) to the rich text that vorn.rc embeds, so that the
# build itself needs no word processor.  Run it after editing a source and
# check the .rtf files in with it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
soffice -env:UserInstallation="file://$profile" --headless --convert-to rtf \
    --outdir "$here" "$here"/introduction*.fodt >/dev/null

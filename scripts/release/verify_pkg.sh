#!/usr/bin/env bash
# Checks the release's installer package as a Mac that downloads it will: its signature, its
# stapled ticket, Gatekeeper's assessment of it as something to install (spctl --type install;
# spctl's default type assesses apps and rejects what is not one), once as it is and once with
# the quarantine attribute a browser gives a download; and every program inside it: a valid
# signature (codesign --verify --strict) by the Developer ID Application identity, with the
# hardened runtime and a secure timestamp.
#
#   verify_pkg.sh PACKAGE.pkg
#
# macOS only.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"
(($# == 1)) || release_fail "usage: verify_pkg.sh PACKAGE.pkg"
package=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/tavolin-verify.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "verify: the package's signature"
pkgutil --check-signature "$package" | tee "$work/signature"
grep -q 'Developer ID Installer: ' "$work/signature" ||
  release_fail "$package is not signed by a Developer ID Installer identity"
grep -q 'Notarization: trusted by the Apple notary service' "$work/signature" ||
  release_fail "pkgutil does not see $package as notarized"
xcrun stapler validate "$package"

assess() {
  spctl --assess --type install --verbose=4 "$1" >"$work/assessment" 2>&1 || {
    cat "$work/assessment" >&2
    release_fail "Gatekeeper rejects $1 ($2)"
  }
  cat "$work/assessment"
  grep -q 'source=Notarized Developer ID' "$work/assessment" ||
    release_fail "Gatekeeper accepts $1 ($2), but not as notarized Developer ID software"
}
echo "verify: Gatekeeper's assessment, as built"
assess "$package" "as built"
echo "verify: Gatekeeper's assessment, as a download"
downloaded=$work/downloaded/$(basename "$package")
mkdir -p "$(dirname "$downloaded")"
cp "$package" "$downloaded"
xattr -w com.apple.quarantine "0083;$(printf '%x' "$(date +%s)");Safari;" "$downloaded"
assess "$downloaded" "quarantined, as a browser leaves a download"
if command -v syspolicy_check >/dev/null; then
  # macOS 14 and later: what the system's policy makes of it for distribution. Told, not judged:
  # its verdicts are not documented as stable.
  syspolicy_check distribution "$downloaded" || echo "verify: syspolicy_check said the above"
fi

echo "verify: the programs inside"
pkgutil --expand-full "$package" "$work/expanded"
found=0
while IFS= read -r -d '' file; do
  python3 "$release_root/scripts/mac/check_macho.py" --is-macho "$file" >/dev/null 2>&1 || continue
  found=$((found + 1))
  codesign --verify --strict --verbose=2 "$file"
  shown=$(codesign --display --verbose=4 "$file" 2>&1)
  grep -q '^Authority=Developer ID Application: ' <<<"$shown" ||
    release_fail "$file is not signed by a Developer ID Application identity"
  grep -q 'flags=0x[0-9a-f]*(.*runtime' <<<"$shown" || release_fail "$file lacks the hardened runtime"
  grep -q '^Timestamp=' <<<"$shown" || release_fail "$file has no secure timestamp"
done < <(find "$work/expanded" -type f -perm -u+x -print0)
((found == 5)) || release_fail "found $found programs in $package, not the package's 5"
echo "verify: $package: signed, notarized, stapled, accepted by Gatekeeper; its $found programs signed"

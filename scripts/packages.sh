# Sourced by the build scripts: install_missing PACKAGE... installs the Debian packages that are
# not installed yet (CI starts from a fresh machine).
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq ${APT_INSTALL_OPTIONS:-} "${missing[@]}"
  fi
}

# The same without the packages' recommendations (Wine recommends hundreds of megabytes).
install_missing_without_recommends() {
  APT_INSTALL_OPTIONS=--no-install-recommends install_missing "$@"
}

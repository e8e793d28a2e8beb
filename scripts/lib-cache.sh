# shellcheck shell=bash
# Sourced by the scripts that build libraries into a cache shared by every
# clone and build of this user's (web-libs.sh, windows-libs.sh). Before
# sourcing, define log and fail.
#
# `cached_build FOLDER KEY BUILDER` prints FOLDER/KEY, a folder of built
# libraries that is known to be whole:
#   - FOLDER.lock is locked (flock) while the folder is checked and made, so
#     two builds at once wait for each other instead of building into the
#     same place;
#   - the stamp FOLDER/KEY/.complete, written last, once everything else is
#     in place, holds the SHA-256 of every file; a folder without it, or whose
#     files differ from it (a build cut short, a file deleted by hand), is
#     built again;
#   - BUILDER STAGING builds into the empty folder STAGING and returns 0, or
#     ends the script; what it built becomes FOLDER/KEY, and the builds of
#     other keys are removed (only the newest is kept).

# Whether DIR is whole: its stamp names its every file, unchanged.
lib_cache_whole() {
  local dir=$1
  [[ -s $dir/.complete ]] || return 1
  (cd "$dir" && sha256sum --check --status --strict .complete 2>/dev/null) || return 1
  [[ $(cd "$dir" && find . \( -type f -o -type l \) ! -name .complete | wc -l) -eq $(wc -l <"$dir/.complete") ]]
}

cached_build() {
  local folder=$1 key=$2 builder=$3
  local prefix=$folder/$key staging=$folder/$key.partial lock
  mkdir -p "$folder"
  exec {lock}>"$folder.lock"
  if ! flock --nonblock "$lock"; then
    log "another build is making the libraries in $folder; waiting for it"
    flock "$lock"
  fi
  if lib_cache_whole "$prefix"; then
    log "using the libraries built before, in $prefix"
  else
    [[ -e $prefix ]] && log "$prefix is not whole; building it again"
    rm -rf "$prefix" "$staging"
    mkdir -p "$staging"
    "$builder" "$staging"
    find "$folder" -mindepth 1 -maxdepth 1 ! -name "$key.partial" -exec rm -rf {} +
    mv "$staging" "$prefix"
    # The stamp, last.
    (cd "$prefix" && find . \( -type f -o -type l \) ! -name '.complete*' -print0 | LC_ALL=C sort -z |
      xargs -0 -r sha256sum) >"$prefix/.complete.new"
    mv "$prefix/.complete.new" "$prefix/.complete"
    log "libraries ready in $prefix"
  fi
  exec {lock}>&-
  echo "$prefix"
}

# Sourced by the scripts that build libraries from Debian's source packages
# (windows-libs.sh, web-libs.sh). Before sourcing, set `cache` (the cache
# folder) and define log and fail. It sets up a private source list (a deb-src
# entry for each Debian archive the system's own sources name), kept with its
# package lists in $cache/apt: the system's sources are never changed. Then
# `fetch_source PACKAGE` downloads the newest version the archive serves into
# $cache/sources (once) and prints that version. Both run under a lock
# ($cache/sources.lock), so that builds at once share the lists and sources.
apt_dir=$cache/apt
mkdir -p "$cache"
exec {sources_lock}>"$cache/sources.lock"
flock "$sources_lock"

# deb-src lines for the Debian archives among the system's own sources.
private_sources() {
  {
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [[ -f $f ]] && awk '$1 == "deb" { $1 = "deb-src"; print }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
      [[ -f $f ]] || continue
      awk '
        function flush(  u, s) {
          if (types ~ /(^| )deb( |$)/ && enabled != "no")
            for (u in uris) for (s in suites) printf "deb-src %s%s %s %s\n", opts, uris[u], suites[s], comps
          types = ""; comps = ""; opts = ""; enabled = ""; split("", uris); split("", suites)
        }
        /^[ \t]*$/ { flush(); next }
        /^#/ { next }
        { key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^ /, "") }
        key == "types" { types = $0 }
        key == "uris" { split($0, uris, " ") }
        key == "suites" { split($0, suites, " ") }
        key == "components" { comps = $0 }
        key == "enabled" { enabled = tolower($0) }
        key == "signed-by" && $0 ~ /^\// { opts = "[signed-by=" $0 "] " }
        END { flush() }' "$f"
    done
  } | awk '{ for (i = 2; i <= NF; ++i) if ($i ~ /^[a-z]+:\/\//) { if ($i ~ /\/debian(-security)?\/?$/) print; break } }'
}

mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
private_sources >"$apt_dir/sources.list.new"
[[ -s $apt_dir/sources.list.new ]] || fail "the system's apt sources name no Debian archive to fetch the sources from"
mv "$apt_dir/sources.list.new" "$apt_dir/sources.list"
apt_opts=(
  -o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o Dir::Etc::sourceparts=-
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
)
# The downloads land in folders of this user's; apt's unprivileged download
# user could not write there.
[[ $(id -u) -eq 0 ]] && apt_opts+=(-o APT::Sandbox::User=root)

if ! apt-get "${apt_opts[@]}" -qq update >"$apt_dir/update.log" 2>&1; then
  if compgen -G "$apt_dir/lists/*Sources*" >/dev/null; then
    log "could not refresh the source package lists (see $apt_dir/update.log); using the ones from the last run"
  else
    cat "$apt_dir/update.log" >&2
    fail "could not fetch the source package lists from Debian's archive"
  fi
fi

flock --unlock "$sources_lock"

# The versions of a source package the lists offer, newest first.
versions() {
  local list
  list=$(apt-cache "${apt_opts[@]}" showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
  while [[ -n $list ]]; do  # selection sort with dpkg's own version order
    local best='' v
    for v in $list; do
      if [[ -z $best ]] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
    done
    echo "$best"
    list=$(grep -vxF -- "$best" <<<"$list" || true)
  done
}

# Fetches the newest version of a source package that the archive really
# serves (a mirror may list a version before its files arrive) into the
# cache, unless it is there already; prints the version.
fetch_source() {
  flock "$sources_lock"
  local package=$1 v
  mkdir -p "$cache/sources"
  for v in $(versions "$package"); do
    if [[ -f $cache/sources/${package}_$v.complete ]]; then echo "$v"; flock --unlock "$sources_lock"; return; fi
    if (cd "$cache/sources" && apt-get "${apt_opts[@]}" -qq source --download-only "$package=$v") >"$cache/sources/fetch.log" 2>&1; then
      touch "$cache/sources/${package}_$v.complete"
      echo "$v"
      flock --unlock "$sources_lock"
      return
    fi
    log "$package $v is listed but could not be fetched; trying the version before it"
  done
  cat "$cache/sources/fetch.log" >&2
  fail "could not fetch the source package $package from Debian's archive"
}


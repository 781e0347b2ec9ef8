#!/usr/bin/env bash
# Cross-builds the libraries the Windows program links statically (zlib,
# libpng, wxWidgets for MSW, libcurl with Schannel, qrcodegen) from Debian's
# own source packages with mingw-w64, into one prefix outside the tree, and
# prints that prefix. Nothing prebuilt is downloaded.
#
# The prefix is named after the source versions, the compiler's package
# version and this script, so a second run with the same inputs only prints
# it. LUMVARA_CACHE moves the cache (default ~/.cache/lumvara).
set -euo pipefail
script=$(readlink -f "$0")
cache=${LUMVARA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumvara}
host=x86_64-w64-mingw32
compiler_package=g++-mingw-w64-x86-64-posix
sources=(zlib libpng1.6 wxwidgets3.2 curl)
# Built from its upstream tarball alone (see build_qrcodegen).
upstream_sources=(qr-code-generator)

log() { printf 'build-windows-deps: %s\n' "$*" >&2; }

# apt with a source list and state of its own: the machine's apt state is
# left as it is. The list is the machine's Debian archive, as deb-src,
# without the security archive, whose sources these machines cannot reach;
# the libraries read only the program's own images and the vendor's replies.
apt_dir=$cache/apt
private_apt() {
    apt-get -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/sources" \
        -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" "$@"
}

prepare_apt() {
    mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    local list=$apt_dir/sources/debian-src.sources
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        awk -v RS= -v ORS='\n\n' '!/debian-security/' /etc/apt/sources.list.d/debian.sources |
            sed 's/^Types:.*/Types: deb-src/' >"$list"
    else
        printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\n%s\n' \
            'Components: main' >"$list"
    fi
    private_apt update >&2
}

# The .dsc names of the sources apt would fetch, one a line.
source_descriptions() {
    private_apt source --print-uris "${sources[@]}" "${upstream_sources[@]}" |
        grep -o "[^ ']*\.dsc" | sort -u
}

# The .dsc and the upstream tarball of each of upstream_sources, through
# apt's own downloader, each checked against the hash apt names for it.
fetch_upstream() {
    local uri name size hash
    private_apt source --print-uris "${upstream_sources[@]}" |
        grep -E "\.(dsc|orig\.tar\.[a-z0-9]+)' " |
        while read -r uri name size hash; do
            /usr/lib/apt/apt-helper -q download-file "${uri//\'/}" "$downloads/$name" "$hash" >&2
        done
}

cache_key() {
    {
        source_descriptions
        dpkg-query -W -f='${Version}\n' "$compiler_package"
        sha256sum "$script" | cut -d' ' -f1
    } | sha256sum | cut -c1-16
}

# Patched sources have new timestamps; make must not take that as a reason to
# run the autotools again.
settle_autotools_timestamps() {
    find . \( -name configure.ac -o -name Makefile.am -o -name '*.m4' \) \
        -exec touch -d '2000-01-01' {} +
}

extract() {
    local package=$1
    local dsc
    dsc=$(ls "$downloads"/"${package}"_*.dsc)
    dpkg-source --no-check -x "$dsc" "$work/$package" >&2
    cd "$work/$package"
    settle_autotools_timestamps
}

build_zlib() {
    extract zlib
    CHOST=$host CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib \
        ./configure --static --prefix="$stage"
    make -j"$jobs" libz.a
    make install
}

build_libpng() {
    extract libpng1.6
    ./configure --host=$host --prefix="$stage" --disable-shared --enable-static \
        CC=$host-gcc-posix CPPFLAGS="-I$stage/include" LDFLAGS="-L$stage/lib"
    make -j"$jobs"
    make install
}

build_wxwidgets() {
    extract wxwidgets3.2
    mkdir build-msw && cd build-msw
    ../configure --host=$host --prefix="$stage" --with-msw --disable-shared --with-cxx=20 \
        --enable-precomp-headers --with-zlib=sys --with-libpng=sys --with-regex=builtin \
        --without-libjpeg --without-libtiff --without-expat --without-liblzma \
        --without-libcurl --without-opengl --disable-html --disable-webview \
        --disable-mediactrl --disable-stc --disable-richtext --disable-propgrid \
        --disable-ribbon --disable-aui --disable-xrc --disable-tests \
        CC=$host-gcc-posix CXX=$host-g++-posix \
        CPPFLAGS="-I$stage/include" LDFLAGS="-L$stage/lib"
    make -j"$jobs"
    make install
}

# Only what an HTTPS query needs: no other protocol, no compression, no
# helper libraries; certificates are checked by Schannel against the
# bundle the program names.
build_curl() {
    extract curl
    ./configure --host=$host --prefix="$stage" --disable-shared --enable-static \
        --with-schannel --without-zlib --without-brotli --without-zstd \
        --without-libpsl --without-libidn2 --without-nghttp2 --without-libssh2 \
        --without-librtmp --disable-ldap --disable-ldaps --disable-dict --disable-file \
        --disable-ftp --disable-gopher --disable-imap --disable-mqtt --disable-pop3 \
        --disable-rtsp --disable-smb --disable-smtp --disable-telnet --disable-tftp \
        --disable-manual --disable-ntlm --disable-kerberos-auth --disable-negotiate-auth \
        CC=$host-gcc-posix
    make -j"$jobs" -C lib
    make -C lib install
    make -C include install
    make install-pkgconfigDATA install-binSCRIPTS
}

# The C++ library alone, as Debian's libqrcodegencpp-dev lays it out: one
# source file, no build system to cross. It is taken from the source
# package's upstream tarball, checked against the package's .dsc; Debian's
# packaging files are not needed for it.
build_qrcodegen() {
    mkdir -p "$work/qr-code-generator"
    tar -xf "$downloads"/qr-code-generator_*.orig.tar.* -C "$work/qr-code-generator" \
        --strip-components=1
    cd "$work/qr-code-generator"
    $host-g++-posix -std=c++17 -O2 -c cpp/qrcodegen.cpp -o qrcodegen.o
    $host-ar rcs libqrcodegencpp.a qrcodegen.o
    install -D -m 644 libqrcodegencpp.a "$stage/lib/libqrcodegencpp.a"
    install -D -m 644 cpp/qrcodegen.hpp "$stage/include/qrcodegen/qrcodegen.hpp"
}

run_step() {
    local name=$1
    log "building $name"
    # In the background so that set -e holds inside the step.
    ("$name") >>"$build_log" 2>&1 &
    if ! wait $!; then
        tail -n 60 "$build_log" >&2
        log "$name failed; the whole log is $build_log"
        exit 1
    fi
}

main() {
    prepare_apt
    local key
    key=$(cache_key)
    local prefix=$cache/windows-deps-$key
    if [ -f "$prefix/.complete" ]; then
        log "up to date: $prefix"
        echo "$prefix"
        return
    fi

    jobs=$(nproc)
    work=$cache/work-$key
    downloads=$work/downloads
    stage=$prefix
    build_log=$work/build.log
    rm -rf "$work" "$prefix"
    mkdir -p "$downloads"
    log "fetching ${sources[*]}"
    (cd "$downloads" && private_apt source --download-only "${sources[@]}" >&2)
    fetch_upstream
    : >"$build_log"
    export PKG_CONFIG_LIBDIR=$stage/lib/pkgconfig PKG_CONFIG_PATH=
    local started=$SECONDS
    run_step build_zlib
    run_step build_libpng
    run_step build_wxwidgets
    run_step build_curl
    run_step build_qrcodegen
    touch "$prefix/.complete"
    rm -rf "$work"
    # Older prefixes and builds are of other inputs and are not used again.
    find "$cache" -maxdepth 1 \( -name 'windows-deps-*' -o -name 'work-*' \) \
        ! -name "windows-deps-$key" -exec rm -rf {} +
    log "built in $((SECONDS - started)) s: $prefix"
    echo "$prefix"
}

main

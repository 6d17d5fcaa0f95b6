# Set-up, build and run on a Debian 12 machine that has only the compiler
# toolchain: every target first installs the Debian packages that are missing.

BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# xvfb, xauth, openbox, xclip, x11-utils (xprop) and xdotool: the window tests
# on a real X display. postgresql-15: the throwaway server the server catalog's
# tests start. bindfs: a FUSE mount for the network-folder warning's test.
PACKAGES := cmake g++ make pkg-config qt6-base-dev libsqlite3-dev zlib1g-dev fonts-dejavu-core fonts-liberation qt6-svg-dev libwmf-dev libemf2svg-dev libjpeg62-turbo-dev libseccomp-dev libpq-dev \
            postgresql-15 \
            bindfs \
            xvfb xauth openbox xclip x11-utils xdotool \
            desktop-file-utils appstream librsvg2-bin help2man dpkg-dev
# The peer tools the benchmarks compare against.
BENCH_PACKAGES := libvips-tools imagemagick sqlite3

.PHONY: all deps bench-deps install-packages configure build run test bench install package clean

all: build

deps:
	@$(MAKE) --no-print-directory install-packages WANTED="$(PACKAGES)"

bench-deps:
	@$(MAKE) --no-print-directory install-packages WANTED="$(PACKAGES) $(BENCH_PACKAGES)"

install-packages:
	@missing=""; \
	for p in $(WANTED); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	  else \
	    echo "Missing Debian packages. Run this, then try again:"; \
	    echo "  sudo apt-get install -y$$missing"; \
	    exit 1; \
	  fi; \
	fi

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/velmoro-view

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: bench-deps build
	cmake --build $(BUILD) --target bench

# Installs under PREFIX (/usr/local by default; DESTDIR is honoured): the
# programs in bin, the template in share/velmoro-view, the desktop entry,
# icon, metainfo and manual page.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package $(BUILD)/velmoro-view_<version>_<arch>.deb.
package: build
	cd $(BUILD) && cpack

clean:
	rm -rf $(BUILD)

# The two commands: `make run` starts the program, `make test` builds and runs every test.
# Both install what is missing first (Debian 12, as root).
BUILD ?= build
DISPLAY_NUMBER ?= 77

PACKAGES = cmake ninja-build g++ make pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev \
  libsqlite3-dev sqlite3 libx11-dev libgtest-dev googletest \
  xvfb xauth x11-utils xdotool imagemagick fonts-noto-cjk \
  openbox trayer dunst dbus-x11 at-spi2-core python3-pyatspi python3-gi gir1.2-atspi-2.0 \
  qt6-qpa-plugins e2fsprogs dosfstools fusefat

.PHONY: deps build test run install-user uninstall-user

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing; \
	fi

build: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j2

test: build
	cd $(BUILD) && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j2

run: build
	@scripts/run-program $(BUILD)/bin/Tovanel $(DISPLAY_NUMBER)

# For the current user, with a menu entry and a start at login (see README).
install-user: build
	scripts/user-install install $(BUILD)

uninstall-user:
	scripts/user-install uninstall $(BUILD)

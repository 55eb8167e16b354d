# The two commands: `make run` starts the program, `make test` builds and runs every test.
# Both install what is missing first (Debian 12, as root).
BUILD ?= build
WINBUILD ?= build-win
DISPLAY_NUMBER ?= 77

PACKAGES = cmake ninja-build g++ make pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev \
  libsqlite3-dev sqlite3 libxxhash-dev libx11-dev libgtest-dev googletest \
  xvfb xauth x11-utils xdotool imagemagick fonts-noto-cjk \
  openbox trayer dunst dbus-x11 at-spi2-core python3-pyatspi python3-gi gir1.2-atspi-2.0 \
  qt6-qpa-plugins e2fsprogs dosfstools fusefat openssh-server openssh-client sshfs
# The Windows executables: cross compiler, Wine for the tests, what the SQLite amalgamation is
# made with, the Japanese locale the Wine prefix is made under, and what makes the setup and the
# portable zip.
WINDOWS_PACKAGES = g++-mingw-w64-x86-64-posix wine wine64 tcl dpkg-dev gcc make locales \
  nsis python3
# The Debian package: dpkg-shlibdeps (dpkg-dev) and file for CPack's dependencies, lintian to
# check it. Its test (tests/install) makes and checks one, so make test installs them too.
DEB_PACKAGES = dpkg-dev file lintian

.PHONY: deps windows-deps deb-deps build windows deb test run install-user uninstall-user

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing; \
	fi

windows-deps:
	@$(MAKE) -s deps PACKAGES="$(WINDOWS_PACKAGES)"
	@locale -a | grep -qi '^ja_JP.utf8$$' || { \
	  sed -i 's/^# *ja_JP.UTF-8 UTF-8/ja_JP.UTF-8 UTF-8/' /etc/locale.gen; \
	  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' >>/etc/locale.gen; \
	  locale-gen; }

deb-deps:
	@$(MAKE) -s deps PACKAGES="$(DEB_PACKAGES)"

build: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j2

# Tovanel.exe, Nubrick.exe and tovanel-run.exe in $(WINBUILD)/bin/, with the Windows test
# programs; the setup and the portable zip in $(WINBUILD)/.
windows: deps windows-deps
	@[ -f $(WINBUILD)/build.ninja ] || cmake -S . -B $(WINBUILD) -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build $(WINBUILD) -j2

# tovanel_1.0.0_amd64.deb in $(BUILD)/, with what lintian says of it (it fails on an error).
deb: build deb-deps
	cd $(BUILD) && cpack -G DEB
	lintian --fail-on error $(BUILD)/tovanel_1.0.0_amd64.deb

# Both systems' tests run, whichever fails first; the Windows ones under Wine.
test: build windows deb-deps
	@status=0; \
	(cd $(BUILD) && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j2) || status=1; \
	echo "Windows tests under Wine:"; \
	(cd $(WINBUILD) && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure) || status=1; \
	WINEPREFIX=$(abspath $(WINBUILD))/wineprefix wineserver -k 2>/dev/null; \
	exit $$status

run: build
	@scripts/run-program $(BUILD)/bin/Tovanel $(DISPLAY_NUMBER)

# For the current user, with a menu entry and a start at login (see README).
install-user: build
	scripts/user-install install $(BUILD)

uninstall-user:
	scripts/user-install uninstall $(BUILD)

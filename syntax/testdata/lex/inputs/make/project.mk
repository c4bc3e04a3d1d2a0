# Build rules for a small C project.
PROJECT := widget
VERSION ?= 1.4.2
prefix = /usr/local
bindir = $(prefix)/bin
CC ?= cc
CFLAGS += -O2 -Wall -Wextra
override CPPFLAGS += -I include -DVERSION=\"$(VERSION)\"
export LC_ALL = C
private LDLIBS := -lm

SOURCES := $(wildcard src/*.c)
OBJECTS := $(patsubst src/%.c,build/%.o,$(SOURCES))
DEPS = $(OBJECTS:.o=.d)

ifeq ($(DEBUG),1)
CFLAGS += -g -O0
else ifneq ($(origin SANITIZE),undefined)
CFLAGS += -fsanitize=$(SANITIZE)
else
CFLAGS += -DNDEBUG
endif

ifdef VERBOSE
Q :=
else
Q := @
endif

.PHONY: all clean install check
.DEFAULT_GOAL := all

all: build/$(PROJECT)

build/$(PROJECT): $(OBJECTS) | build
	$(Q)$(CC) $(LDFLAGS) -o $@ $^ $(LDLIBS)

build/%.o: src/%.c | build
	@echo "  CC      $<"
	$(Q)$(CC) $(CPPFLAGS) $(CFLAGS) -MMD -MP -c -o $@ $<

build:
	mkdir -p $@

define run-test
	@printf '%s ... ' $(1)
	@./build/$(PROJECT) --self-test $(1) > /dev/null && echo ok || { echo FAILED; exit 1; }
endef

check: build/$(PROJECT)
	$(foreach t,$(sort $(TESTS)),$(call run-test,$(t)))

install: all
	install -d $(DESTDIR)$(bindir)
	install -m 755 build/$(PROJECT) $(DESTDIR)$(bindir)/$(PROJECT)

clean:
	$(RM) -r build
	-rm -f *.tar.gz

vpath %.h include
-include $(DEPS)
$(info building $(PROJECT) $(VERSION) with $(shell $(CC) -dumpversion))

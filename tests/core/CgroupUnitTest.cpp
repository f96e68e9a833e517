#include <gtest/gtest.h>

#include <string>

#include "core/engine/CgroupUnit.h"

namespace {

using Kind = CgroupUnit::Kind;

// Exactly 64 hex digits. The container cases show only the first 12 after the engine name, and a
// shorter id is not taken for a container.
const std::string kHex64 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(CgroupUnit, NamesTheUnitOfAPath) {
    struct Case {
        std::string path;
        Kind kind;
        std::string name;
        std::string container;
    };
    // Each row gives a path and the expected kind, shown name and enclosing container. App,
    // Flatpak and snap names lose their prefix and the trailing instance or id, so
    // app-gnome-firefox-4711.scope shows as firefox.
    const Case cases[] = {
        {"/system.slice/nginx.service", Kind::kService, "nginx.service", ""},
        {"/system.slice/system-getty.slice/getty@tty1.service", Kind::kService,
         "getty@tty1.service", ""},
        {"/system.slice/systemd-journald.service", Kind::kService, "systemd-journald.service", ""},
        // systemd escapes '-' inside names as \x2d.
        {"/system.slice/foo\\x2dbar.service", Kind::kService, "foo-bar.service", ""},
        {"/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-gnome-firefox-4711.scope",
         Kind::kApp, "firefox", ""},
        {"/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-org.gnome.Terminal-1a2b.scope",
         Kind::kApp, "org.gnome.Terminal", ""},
        {"/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-gnome-org.gnome.Evince\\x2dPreviewer@12.service",
         Kind::kApp, "org.gnome.Evince-Previewer", ""},
        {"/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-flatpak-org.mozilla.firefox-1234.scope",
         Kind::kFlatpak, "org.mozilla.firefox", ""},
        {"/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "snap.firefox.firefox-0c6c7a39-1b0e-4d5e-9b3c-7fba1b5d1e2f.scope",
         Kind::kSnap, "firefox", ""},
        {"/system.slice/snap.lxd.daemon.service", Kind::kSnap, "lxd", ""},
        {"/system.slice/docker-" + kHex64 + ".scope", Kind::kContainer, "docker 0123456789ab",
         "docker 0123456789ab"},
        {"/machine.slice/libpod-" + kHex64 + ".scope/container", Kind::kContainer,
         "podman 0123456789ab", "podman 0123456789ab"},
        {"/kubepods.slice/kubepods-besteffort.slice/kubepods-besteffort-pod1.slice/"
         "cri-containerd-" +
             kHex64 + ".scope",
         Kind::kContainer, "containerd 0123456789ab", "containerd 0123456789ab"},
        {"/docker/" + kHex64, Kind::kContainer, "docker 0123456789ab", "docker 0123456789ab"},
        // A container that runs its own init: its service, inside that container.
        {"/system.slice/docker-" + kHex64 + ".scope/system.slice/nginx.service", Kind::kService,
         "nginx.service", "docker 0123456789ab"},
        {"/machine.slice/machine-qemu\\x2d1\\x2dwin11.scope/libvirt/emulator", Kind::kMachine,
         "qemu-1-win11", ""},
        {"/user.slice/user-1000.slice/session-3.scope", Kind::kScope, "session-3.scope", ""},
        {"/init.scope", Kind::kScope, "init.scope", ""},
        // Not 64 hex digits: not taken for a container.
        {"/system.slice/docker-123.scope", Kind::kScope, "docker-123.scope", ""},
        {"/user.slice/user-1000.slice", Kind::kOther, "user-1000.slice", ""},
        {"/my/own/group", Kind::kOther, "group", ""},
        // The root group is no unit: nothing is shown, as for no group at all.
        {"/", Kind::kNone, "", ""},
        {"//", Kind::kNone, "", ""},
        {"", Kind::kNone, "", ""},
    };
    for (const Case& c : cases) {
        const CgroupUnit unit = UnitFromCgroupPath(c.path);
        EXPECT_EQ(unit.kind, c.kind) << c.path;
        EXPECT_EQ(unit.name, c.name) << c.path;
        EXPECT_EQ(unit.container, c.container) << c.path;
        // UnitFromCgroupPath alone never marks a unit verified; only CgroupUnitTable::Intern with
        // its flag does, and only for Flatpak scopes.
        EXPECT_FALSE(unit.verified) << c.path;
    }
}

// Anyone may name a scope under their own slice: escaped and raw hostile bytes come out as
// inert text, in the name, the container's line and the path alike.
TEST(CgroupUnit, HostileNamesComeOutInert) {
    struct Case {
        std::string path;
        std::string name;
        std::string safePath;
    };
    // The name comes from the unescaped element and the path from the raw text. So \x1b in the
    // path stays as text, with its backslash doubled, but in the name it becomes ESC, shown \x1B.
    // Escaped \xe9 decodes to a lone byte that isn't UTF-8, so the name holds U+FFFD there, as it
    // does for the raw \xFF\xFE.
    const Case cases[] = {
        {"/app.slice/app-gnome-\\x1b[2Jevil-1.scope", "\\x1B[2Jevil",
         "/app.slice/app-gnome-\\\\x1b[2Jevil-1.scope"},
        {"/app.slice/app-gnome-a\nb-1.scope", "a\\x0Ab", "/app.slice/app-gnome-a\\x0Ab-1.scope"},
        {"/app.slice/app-flatpak-moc.\xE2\x80\xAE"
         "evil-2.scope",
         "moc.\\u202Eevil", "/app.slice/app-flatpak-moc.\\u202Eevil-2.scope"},
        {"/system.slice/x\\xe9\\x00y.service", "x\xEF\xBF\xBD\\x00y.service",
         "/system.slice/x\\\\xe9\\\\x00y.service"},
        // A backslash that escapes nothing stays, shown doubled.
        {"/system.slice/a\\b\\x.service", "a\\\\b\\\\x.service",
         "/system.slice/a\\\\b\\\\x.service"},
        {"/system.slice/\xFF\xFE.service", "\xEF\xBF\xBD\xEF\xBF\xBD.service",
         "/system.slice/\xEF\xBF\xBD\xEF\xBF\xBD.service"},
        // Nothing but the markers: the whole element stands for its name.
        {"/app.slice/app--1.scope", "app--1.scope", "/app.slice/app--1.scope"},
        {"/machine.slice/machine-.scope", "machine-.scope", "/machine.slice/machine-.scope"},
    };
    for (const Case& c : cases) {
        const CgroupUnit unit = UnitFromCgroupPath(c.path);
        EXPECT_EQ(unit.name, c.name) << c.path;
        EXPECT_EQ(unit.path, c.safePath) << c.path;
    }
}

// An escape is a backslash, x and exactly two hex digits of either case; a short or non-hex one
// stays as written. \x5c decodes to a backslash, and the x2d after it is not read again.
TEST(CgroupUnit, UnescapesOnlyWholeEscapes) {
    EXPECT_EQ(UnescapeUnitName("a\\x2db\\x2Dc"), "a-b-c");
    EXPECT_EQ(UnescapeUnitName("\\x2"), "\\x2");
    EXPECT_EQ(UnescapeUnitName("\\xzz\\"), "\\xzz\\");
    EXPECT_EQ(UnescapeUnitName("\\x5cx2d"), "\\x2d");  // unescaped once, not twice
}

// Intern gives 0 for the empty path and one handle per distinct path and flag. The same Flatpak
// path with and without verification gets two handles, and repeating either call returns its first
// handle.
TEST(CgroupUnitTable, OneHandlePerPathAndVerification) {
    CgroupUnitTable table;
    const std::string flatpak = "/app.slice/app-flatpak-org.example.App-1.scope";
    EXPECT_EQ(table.Intern(""), 0u);
    const uint32_t plain = table.Intern(flatpak);
    const uint32_t verified = table.Intern(flatpak, true);
    EXPECT_NE(plain, 0u);
    EXPECT_NE(plain, verified);
    EXPECT_EQ(table.Intern(flatpak), plain);
    EXPECT_FALSE(table.Get(plain).verified);
    EXPECT_TRUE(table.Get(verified).verified);
    EXPECT_EQ(table.Get(verified).name, "org.example.App");
    // Verification means something only for a Flatpak scope.
    EXPECT_FALSE(table.Get(table.Intern("/system.slice/a.service", true)).verified);
    // An unknown handle gives a unit of kind kNone rather than failing.
    EXPECT_EQ(table.Get(12345).kind, CgroupUnit::Kind::kNone);
    EXPECT_EQ(table.Get(plain).Text(), "org.example.App");
    const CgroupUnit& inner = table.Get(
        table.Intern("/system.slice/docker-" + kHex64 + ".scope/system.slice/cron.service"));
    // Text is the name alone, or the name followed by its container in parentheses.
    EXPECT_EQ(inner.Text(), "cron.service (docker 0123456789ab)");
}

}  // namespace

// The mounts as the Linux kernel lists them, whatever draws the windows.
#include "platform/Desktop.h"

#include <QByteArrayList>
#include <QFile>

namespace {

// "\040" and the like in /proc/self/mounts stand for blanks and other bytes.
QString UnescapeMountPoint(const QByteArray& field) {
    QByteArray path;
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int byte = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                path += static_cast<char>(byte);
                i += 3;
                continue;
            }
        }
        path += field[i];
    }
    return QString::fromUtf8(path);
}

// The kernel's own file systems and folders: nothing a backup is kept on.
bool IsSystemMount(const QString& point, const QByteArray& type) {
    static const QByteArrayList kTypes = {
        "autofs",     "binfmt_misc", "bpf",      "cgroup",   "cgroup2", "configfs",
        "debugfs",    "devpts",      "devtmpfs", "efivarfs", "fusectl", "hugetlbfs",
        "mqueue",     "nsfs",        "proc",     "pstore",   "rootfs",  "rpc_pipefs",
        "securityfs", "selinuxfs",   "sysfs",    "tracefs"};
    for (const char* folder : {"/dev", "/proc", "/sys", "/var/run", "/var/lock"}) {
        const QString top = QString::fromLatin1(folder);
        if (point == top || point.startsWith(top + QLatin1Char('/')))
            return true;
    }
    return kTypes.contains(type);
}

} // namespace

// The kernel's list: reading it asks no mount anything.
QStringList Desktop::MountPoints() {
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    QStringList points;
    if (!mounts.open(QIODevice::ReadOnly))
        return points;
    for (const QByteArray& line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3)
            continue;
        const QString point = UnescapeMountPoint(fields[1]);
        if (!IsSystemMount(point, fields[2]))
            points << point;
    }
    points.removeDuplicates();
    return points;
}

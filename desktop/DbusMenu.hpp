#pragma once
// A flat menu of plain entries and check items exported on the session bus as
// com.canonical.dbusmenu (version 3), the menu of the tray's
// StatusNotifierItem. The tray host draws it; a click comes back as an
// Event "clicked" with the entry's id. GUI thread: GDBus dispatches on the
// main context wxGTK runs.

#include <functional>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusNodeInfo GDBusNodeInfo;
typedef struct _GVariant GVariant;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GError GError;

namespace lumvara {

class DbusMenu {
  public:
    struct Entry {
        int id;             // > 0; 0 is the menu itself
        std::string label;  // UTF-8, shown as it is
        // Set for a check item: whether it is ticked, asked each time the
        // host asks, so that a change made elsewhere shows.
        std::function<bool()> checked = {};
    };

    // Exports the menu at `path` on `bus`; `clicked` gets the entry's id.
    DbusMenu(GDBusConnection* bus, std::string path, std::vector<Entry> entries,
             std::function<void(int id)> clicked);
    ~DbusMenu();
    DbusMenu(const DbusMenu&) = delete;
    DbusMenu& operator=(const DbusMenu&) = delete;

    bool exported() const { return registration != 0; }

    // The dbusmenu label of a text: underscores mark access keys there.
    static std::string escapedLabel(const std::string& text);

  private:
    static void onMethodCall(GDBusConnection*, const char* sender, const char* path,
                             const char* interface, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, void* self);
    static GVariant* onGetProperty(GDBusConnection*, const char* sender, const char* path,
                                   const char* interface, const char* property, GError** error,
                                   void* self);

    // The methods, one each, as onMethodCall's table names them.
    void getLayout(GVariant* parameters, GDBusMethodInvocation* invocation) const;
    void getGroupProperties(GVariant* parameters, GDBusMethodInvocation* invocation) const;
    void getProperty(GVariant* parameters, GDBusMethodInvocation* invocation) const;
    void event(GVariant* parameters, GDBusMethodInvocation* invocation) const;
    void eventGroup(GVariant* parameters, GDBusMethodInvocation* invocation) const;
    void aboutToShow(GVariant* parameters, GDBusMethodInvocation* invocation) const;
    void aboutToShowGroup(GVariant* parameters, GDBusMethodInvocation* invocation) const;

    GVariant* properties(int id, GVariant* names) const;
    GVariant* layout(int parentId, int depth, GVariant* names) const;
    bool known(int id) const;

    GDBusConnection* const bus;
    const std::string path;
    const std::vector<Entry> entries;
    const std::function<void(int)> clicked;
    GDBusNodeInfo* info = nullptr;
    unsigned registration = 0;
};

}  // namespace lumvara

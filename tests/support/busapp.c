/* An application started through the session bus, as a desktop's terminal
 * server is: it owns the bus name given as its first argument, answers
 * org.freedesktop.Application at that name's object path, and appends to the
 * file named by its second argument a line "started <pid>" once it owns the
 * name and a line "activated" for each Activate, Open or ActivateAction. It
 * runs until it is killed or its bus goes away. */
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static const char *record_path;

static const gchar introspection[] =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "<method name='Open'><arg type='as' name='uris' direction='in'/>"
    "<arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "<method name='ActivateAction'><arg type='s' name='action_name' direction='in'/>"
    "<arg type='av' name='parameter' direction='in'/><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";

static void record(const char *line)
{
    FILE *file = fopen(record_path, "a");
    if (!file)
        return;
    fprintf(file, "%s\n", line);
    fclose(file);
}

static void on_call(GDBusConnection *connection, const gchar *sender, const gchar *path, const gchar *interface,
                    const gchar *method, GVariant *parameters, GDBusMethodInvocation *invocation, gpointer data)
{
    (void)connection, (void)sender, (void)path, (void)interface, (void)method, (void)parameters, (void)data;
    record("activated");
    g_dbus_method_invocation_return_value(invocation, NULL);
}

static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};

static void on_bus(GDBusConnection *connection, const gchar *name, gpointer data)
{
    (void)data;
    /* The object before the name: a call the bus queued for the name finds it. */
    gchar *path = g_strconcat("/", name, NULL);
    g_strdelimit(path, ".", '/');
    g_strdelimit(path, "-", '_');
    GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(introspection, NULL);
    if (!node || !g_dbus_connection_register_object(connection, path, node->interfaces[0], &vtable, NULL, NULL, NULL))
        exit(2);
    g_dbus_node_info_unref(node);
    g_free(path);
}

static void on_name_acquired(GDBusConnection *connection, const gchar *name, gpointer data)
{
    (void)connection, (void)name, (void)data;
    char line[64];
    snprintf(line, sizeof line, "started %ld", (long)getpid());
    record(line);
}

static void on_name_lost(GDBusConnection *connection, const gchar *name, gpointer data)
{
    (void)name, (void)data;
    /* Another owner, or the bus went away. */
    exit(connection ? 1 : 0);
}

int main(int argc, char **argv)
{
    if (argc < 3 || !g_dbus_is_name(argv[1]) || g_dbus_is_unique_name(argv[1]))
        return 2;
    record_path = argv[2];
    g_bus_own_name(G_BUS_TYPE_SESSION, argv[1], G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_bus, on_name_acquired,
                   on_name_lost, NULL, NULL);
    g_main_loop_run(g_main_loop_new(NULL, FALSE));
    return 0;
}

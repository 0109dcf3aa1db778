// The Linux desktop program: the GTK/WebKitGTK shell with the X11,
// Tesseract and libcurl back ends.

#include "app/application.hpp"
#include "app/single_instance.hpp"
#include "app/platform_services.hpp"
#include "app/linux/url_scheme_linux.hpp"
#include "shell/gtk/shell_gtk.hpp"

int main(int argc, char** argv)
{
    using namespace tolvane;
    GtkShellOptions options;
#ifdef TOLVANE_DEV_CERTIFICATE
    // Development and test builds only: trust the local front end's
    // certificate. Release builds trust nothing beyond the system.
    options.dev_certificate_file = TOLVANE_DEV_CERTIFICATE;
    options.dev_certificate_hosts = { "localhost", "127.0.0.1" };
    options.developer_tools = true;
#endif
    auto runtime = make_gtk_runtime(make_platform_services(), std::move(options));
    PlatformEntry entry { { argv, argv + argc }, register_url_scheme_linux, install_single_instance,
        run_on_thread_with_stack };
    return run_application(*runtime, entry);
}

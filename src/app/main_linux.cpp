// The Linux desktop program: the GTK/WebKitGTK shell with the X11,
// Tesseract and libcurl back ends.

#include "app/application.hpp"
#include "app/platform_services.hpp"
#include "app/url_scheme_linux.hpp"
#include "shell/shell_gtk.hpp"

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
    options.arguments.assign(argv, argv + argc);
    auto runtime = make_gtk_runtime(make_platform_services(), std::move(options));
    return run_application(*runtime, register_url_scheme_linux);
}

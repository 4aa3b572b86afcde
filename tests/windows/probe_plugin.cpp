// Brings the package probe into the Windows program: started with "-plugin kestrium_probe", Qt
// loads this generic plug-in from generic/ beside kestrium.exe, and loading it starts the probe.
#include <QGenericPlugin>

class ProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "probe_plugin.json")

public:
    QObject* create(const QString&, const QString&) override { return new QObject; }
};

#include "probe_plugin.moc"

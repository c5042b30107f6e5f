// The console's GET comes from the module fiscal-http.so: made by the module when it is there,
// and a clear error naming it when it is not.

#include "base/fiscalerror.h"
#include "provisioning/httpget.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestHttpModule : public QObject {
    Q_OBJECT

private slots:
    void madeByTheModule()
    {
        const std::unique_ptr<fiscal::HttpGet> get =
            fiscal::makeHttpGet(QUrl(QStringLiteral("http://127.0.0.1:9/")), {}, 64,
                                QStringLiteral(FISCAL_HTTP_MODULE));
        QVERIFY(get);
        QVERIFY(!get->isFinished());
        QCOMPARE(get->result().kind, fiscal::HttpAnswer::Kind::Pending);
    }

    void lookedForBesideTheProgram()
    {
        // The tests run from tests/ of the build tree, beside lib/fiscal-console as bin/ is.
        QCOMPARE(QFileInfo(fiscal::httpModulePath()).canonicalFilePath(),
                 QFileInfo(QStringLiteral(FISCAL_HTTP_MODULE)).canonicalFilePath());
    }

    void missingModuleIsNamed()
    {
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        const QString path = empty.filePath(QStringLiteral("fiscal-http.so"));
        try {
            fiscal::makeHttpGet(QUrl(QStringLiteral("http://127.0.0.1:9/")), {}, 64, path);
            QFAIL("no error for a missing module");
        } catch (const fiscal::FiscalError &error) {
            const QString text = error.text();
            QVERIFY2(text.startsWith(QStringLiteral("No se pudo cargar el módulo de red de la "
                                                    "consola (")
                                     + path + QStringLiteral("): ")),
                     qPrintable(text));
            QVERIFY2(text.endsWith(QStringLiteral(". Instale fiscal-console nuevamente.")),
                     qPrintable(text));
        }
    }
};

QTEST_MAIN(TestHttpModule)
#include "test_http_module.moc"

// Stands in for System.Text.Encoding.CodePages, which Mono lacks, so that
// the build compiles the binding's .NET Core branch (registering the code
// pages) too. Never run.
namespace System.Text {
    static class CodePagesEncodingProvider {
        public static EncodingProvider Instance {
            get { return null; }
        }
    }
}

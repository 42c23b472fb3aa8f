import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.stream.Stream;

/**
 * Runs the examples of README.md and docs/*.md against a built tolvk.jar, so
 * that what the pages show is what the jar does. Pages are found when it runs:
 * a new page under docs/ is checked without changing the build.
 *
 * <p>A fenced {@code java} block is compiled against the jar as Java 8 code,
 * with every lint warning an error. A whole class is written into the page's
 * folder, and some command of a {@code console} block on the same page must
 * run it; a fragment (statements, after any imports) is run in a main method
 * of its own and must end normally.
 *
 * <p>In a fenced {@code console} block, a line starting "$ " is a command and
 * the lines after it, up to the next command, are what it prints (standard
 * output and error together), where "..." stands for any run of characters.
 * Each page runs in a fresh folder holding tolvk.jar, keys/ (the private keys
 * of the development table, 1004.pem to 1013.pem) and its Java examples; its
 * commands run in order in one bash, so files and shell variables carry from
 * one command to the next, as in a reader's terminal.
 *
 * <pre>java DocExamples.java --pages ROOT --jar tolvk.jar --keys DIR --jdk-bin DIR --work DIR</pre>
 */
public final class DocExamples {
    private static final Pattern FENCE = Pattern.compile("^```(\\w*)\\s*$");
    private static final Pattern CLASS_NAME = Pattern.compile("\\bclass\\s+(\\w+)");
    /** Printed between the commands of a page's script, to cut its output apart. */
    private static final String STEP_MARK = "@@tolvk-doc-example-step@@";

    /** A fenced block: its info string, the line of its first content line, its lines. */
    record Block(String kind, int firstLine, List<String> lines) {
    }

    /** A command of a console block and the output the page shows for it. */
    record Step(Path page, int line, String command, List<String> expected) {
    }

    private final Map<String, String> options;
    private final List<String> failures = new ArrayList<>();

    private DocExamples(Map<String, String> options) {
        this.options = options;
    }

    public static void main(String[] args) throws Exception {
        DocExamples examples = new DocExamples(parseOptions(args));
        List<Path> pages = examples.pages();
        for (Path page : pages) {
            examples.check(page);
        }
        for (String failure : examples.failures) {
            System.out.println("FAILED " + failure);
        }
        System.out.println(pages.size() + " pages checked, " + examples.failures.size() + " failures");
        System.exit(examples.failures.isEmpty() ? 0 : 1);
    }

    private static Map<String, String> parseOptions(String[] args) {
        Map<String, String> options = new HashMap<>();
        for (int i = 0; i + 1 < args.length; i += 2) {
            options.put(args[i], args[i + 1]);
        }
        for (String required : List.of("--pages", "--jar", "--keys", "--jdk-bin", "--work")) {
            if (!options.containsKey(required)) {
                throw new IllegalArgumentException("missing " + required + " (see the class comment)");
            }
        }
        return options;
    }

    private Path option(String name) {
        return Paths.get(options.get(name)).toAbsolutePath();
    }

    private List<Path> pages() throws IOException {
        Path root = option("--pages");
        List<Path> pages = new ArrayList<>();
        pages.add(root.resolve("README.md"));
        try (Stream<Path> docs = Files.list(root.resolve("docs"))) {
            pages.addAll(docs.filter(p -> p.toString().endsWith(".md")).sorted().collect(Collectors.toList()));
        }
        return pages;
    }

    private void check(Path page) throws Exception {
        List<Block> blocks = blocks(page);
        Path folder = freshFolder(page);
        List<Step> steps = new ArrayList<>();
        for (Block block : blocks) {
            if (block.kind().equals("console")) {
                steps.addAll(steps(page, block));
            }
        }
        for (Block block : blocks) {
            if (block.kind().equals("java")) {
                compile(page, block, folder, steps);
            }
        }
        if (!steps.isEmpty()) {
            run(page, folder, steps);
        }
        System.out.println(page.getFileName() + ": " + steps.size() + " commands");
    }

    private static List<Block> blocks(Path page) throws IOException {
        List<String> lines = Files.readAllLines(page, StandardCharsets.UTF_8);
        List<Block> blocks = new ArrayList<>();
        Block open = null;
        for (int i = 0; i < lines.size(); i++) {
            Matcher fence = FENCE.matcher(lines.get(i));
            if (open == null && fence.matches()) {
                open = new Block(fence.group(1), i + 2, new ArrayList<>());
            } else if (open != null && lines.get(i).equals("```")) {
                blocks.add(open);
                open = null;
            } else if (open != null) {
                open.lines().add(lines.get(i));
            }
        }
        return blocks;
    }

    private static List<Step> steps(Path page, Block block) {
        List<Step> steps = new ArrayList<>();
        for (int i = 0; i < block.lines().size(); i++) {
            String line = block.lines().get(i);
            if (line.startsWith("$ ")) {
                steps.add(new Step(page, block.firstLine() + i, line.substring(2), new ArrayList<>()));
            } else if (!steps.isEmpty()) {
                steps.get(steps.size() - 1).expected().add(line);
            }
        }
        return steps;
    }

    /**
     * The page's work folder, emptied: run/ is where its commands run, with the
     * jar and the keys, and classes/ takes the compiler's check of its Java examples.
     */
    private Path freshFolder(Path page) throws IOException {
        Path work = option("--work").resolve(page.getFileName().toString().replace(".md", ""));
        if (Files.exists(work)) {
            try (Stream<Path> old = Files.walk(work)) {
                for (Path p : old.sorted((a, b) -> b.compareTo(a)).collect(Collectors.toList())) {
                    Files.delete(p);
                }
            }
        }
        Files.createDirectories(work.resolve("classes"));
        Path folder = work.resolve("run");
        Files.createDirectories(folder.resolve("keys"));
        Files.copy(option("--jar"), folder.resolve("tolvk.jar"));
        try (Stream<Path> keys = Files.list(option("--keys"))) {
            for (Path key : keys.filter(p -> p.toString().endsWith(".pem")).collect(Collectors.toList())) {
                Files.copy(key, folder.resolve("keys").resolve(key.getFileName()));
            }
        }
        return folder;
    }

    /**
     * Compiles a Java example apart, as Java 8 code with warnings as errors. A
     * whole class goes into the page's folder for its commands to compile and
     * run as a reader would; a fragment, statements with their imports, is
     * wrapped into a main method of its own and run here.
     */
    private void compile(Path page, Block block, Path folder, List<Step> steps) throws Exception {
        String where = page.getFileName() + ":" + block.firstLine();
        Matcher name = CLASS_NAME.matcher(String.join("\n", block.lines()));
        boolean wholeClass = name.find();
        String className = wholeClass ? name.group(1) : "Fragment" + block.firstLine();
        Path classes = folder.resolveSibling("classes");
        Path source = (wholeClass ? folder : classes).resolve(className + ".java");
        Files.write(source, (wholeClass ? block.lines() : fragmentClass(className, block.lines())),
                StandardCharsets.UTF_8);
        Result javac = execute(folder, List.of(option("--jdk-bin").resolve("javac").toString(),
                "--release", "8", "-Xlint:all", "-Werror", "-encoding", "UTF-8",
                "-cp", "tolvk.jar", "-d", classes.toString(), source.toString()));
        if (javac.status() != 0) {
            failures.add(where + ": the java example does not compile:\n" + javac.output());
        } else if (!wholeClass) {
            Result java = execute(folder, List.of(option("--jdk-bin").resolve("java").toString(),
                    "-cp", "tolvk.jar:" + classes, className));
            if (java.status() != 0) {
                failures.add(where + ": the java example fails:\n" + java.output());
            }
        } else {
            Pattern runsIt = Pattern.compile("\\bjava\\b.*\\b" + className + "\\b");
            if (steps.stream().noneMatch(step -> runsIt.matcher(step.command()).find())) {
                failures.add(where + ": no console command of the page runs the java example " + className);
            }
        }
    }

    private static List<String> fragmentClass(String className, List<String> lines) {
        List<String> source = new ArrayList<>();
        lines.stream().filter(line -> line.startsWith("import ")).forEach(source::add);
        source.add("public class " + className + " {");
        source.add("    public static void main(String[] args) throws Exception {");
        lines.stream().filter(line -> !line.startsWith("import ")).forEach(source::add);
        source.add("    }");
        source.add("}");
        return source;
    }

    /**
     * Runs the page's commands in one bash, each output cut out by the mark
     * printed before it; the mark keeps the status of the command before, so
     * that a page can show it with "echo $?".
     */
    private void run(Path page, Path folder, List<Step> steps) throws Exception {
        StringBuilder script = new StringBuilder("exec 2>&1\n")
                .append("mark() { local status=$?; printf '\\n%s\\n' '" + STEP_MARK + "'; return $status; }\n");
        for (Step step : steps) {
            script.append("mark\n").append(step.command()).append('\n');
        }
        Path scriptFile = folder.resolveSibling("script.sh");
        Files.write(scriptFile, script.toString().getBytes(StandardCharsets.UTF_8));
        Result bash = execute(folder, List.of("bash", "--noprofile", "--norc", scriptFile.toString()));
        String[] outputs = bash.output().split("\n" + Pattern.quote(STEP_MARK) + "\n", -1);
        for (int i = 0; i < steps.size(); i++) {
            Step step = steps.get(i);
            String actual = i + 1 < outputs.length ? outputs[i + 1] : "(not reached: the page's script ended)";
            if (!expectedPattern(step.expected()).matcher(trimLines(actual)).matches()) {
                failures.add(page.getFileName() + ":" + step.line() + ": $ " + step.command()
                        + "\n--- the page shows:\n" + trimLines(String.join("\n", step.expected()))
                        + "\n--- it printed:\n" + trimLines(actual));
            }
        }
    }

    /** The shown output as a pattern: literal text, "..." any run of characters, line ends included. */
    private static Pattern expectedPattern(List<String> expected) {
        String[] literals = trimLines(String.join("\n", expected)).split(Pattern.quote("..."), -1);
        String regex = Stream.of(literals).map(Pattern::quote).collect(Collectors.joining("(?s:.*)"));
        return Pattern.compile(regex);
    }

    /** Without trailing blanks on each line or blank lines at the end, which a page cannot show. */
    private static String trimLines(String text) {
        return text.lines().map(String::stripTrailing).collect(Collectors.joining("\n")).stripTrailing();
    }

    record Result(int status, String output) {
    }

    private Result execute(Path folder, List<String> command) throws Exception {
        ProcessBuilder builder = new ProcessBuilder(command).directory(folder.toFile()).redirectErrorStream(true)
                .redirectInput(ProcessBuilder.Redirect.from(Paths.get("/dev/null").toFile()));
        builder.environment().put("PATH", option("--jdk-bin") + ":" + System.getenv("PATH"));
        Process process = builder.start();
        String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        return new Result(process.waitFor(), output);
    }
}

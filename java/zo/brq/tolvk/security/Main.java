package zo.brq.tolvk.security;

public final class Main {
    public static void main(String[] args) {
    }
}

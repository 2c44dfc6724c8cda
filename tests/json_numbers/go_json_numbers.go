// Writes float64 values and what Go's encoding/json makes of them, one line each:
//
//	<the value's 16 hexadecimal bits> <json.Marshal's output, or "error" where it fails>
//
// The JSON writer's numbers are checked against these lines (check_json_numbers.cpp). The values
// are the edge cases below and -n random ones from a fixed seed, so every run writes the same file.
//
// Usage: go run go_json_numbers.go [-n count] [-seed seed] -o file
package main

import (
	"bufio"
	"encoding/json"
	"flag"
	"fmt"
	"math"
	"math/rand"
	"os"
	"strconv"
)

// edgeCases are the values where shortest digits or the notation are easy to get wrong.
func edgeCases() []float64 {
	var values []float64
	add := func(v float64) { values = append(values, v, -v) }
	// v and its neighbours on both sides.
	addAround := func(v float64) {
		add(v)
		add(math.Nextafter(v, math.Inf(1)))
		add(math.Nextafter(v, 0))
	}

	add(0)
	add(math.NaN())
	add(math.Inf(1))
	// Subnormals: the smallest ones, a few in between, the largest.
	for bits := uint64(1); bits <= 20; bits++ {
		add(math.Float64frombits(bits))
	}
	for _, bits := range []uint64{0x0000000000001000, 0x0000000123456789, 0x0008000000000000,
		0x000ffffffffffffe, 0x000fffffffffffff} {
		add(math.Float64frombits(bits))
	}
	addAround(math.SmallestNonzeroFloat64 * 2)
	addAround(0x1p-1022) // the smallest normal
	addAround(math.MaxFloat64)
	// Every power of two: below it the spacing of values halves, so its rounding interval is
	// lopsided.
	for e := -1074; e <= 1023; e++ {
		addAround(math.Ldexp(1, e))
	}
	// Every power of ten, the notation switch points 1e-6 and 1e21 among them.
	for e := -323; e <= 308; e++ {
		v, err := strconv.ParseFloat("1e"+strconv.Itoa(e), 64)
		if err != nil {
			panic(err)
		}
		addAround(v)
	}
	for _, s := range []string{"9.999999999999999e-7", "9.9999999999999999e-7", "1.0000000000000001e-6",
		"9.99999999999999e20", "9.999999999999999e20", "9.9999999999999999e20",
		"1.0000000000000001e21", "5e-324", "4.9e-324", "2.4703282292062328e-324",
		"2.2250738585072011e-308", "2.2250738585072012e-308", "1.7976931348623157e308",
		"0.1", "0.2", "0.3", "123456.789", "33.333333333333336", "1.5e-7", "1.2345678901234567e19"} {
		v, err := strconv.ParseFloat(s, 64)
		if err != nil {
			panic(err)
		}
		addAround(v)
	}
	// Integers around 2^53, where consecutive values are 1, then 2 apart.
	for i := int64(-4); i <= 4; i++ {
		add(float64(int64(1)<<53 + i))
		add(float64(int64(1)<<54 + 2*i))
	}
	add(9007199254740993) // rounds to 2^53
	add(math.MaxInt64)
	// Computed at run time: Go folds constant expressions exactly.
	one, tenth, fifth := 1.0, 0.1, 0.2
	add(one / 3)
	add(2 * one / 3)
	add(100 * one / 3)
	add(tenth + fifth)
	add(math.Pi)
	add(math.E)
	return values
}

// randomValue picks one of the kinds of value below with equal weight.
func randomValue(r *rand.Rand) float64 {
	for {
		switch r.Intn(8) {
		case 0, 1: // any bit pattern that is a finite number
			v := math.Float64frombits(r.Uint64())
			if !math.IsNaN(v) && !math.IsInf(v, 0) {
				return v
			}
		case 2: // a percentage, as a progress figure
			if r.Intn(2) == 0 {
				return r.Float64() * 100
			}
			total := r.Int63n(1<<42) + 1
			return float64(r.Int63n(total+1)) / float64(total) * 100
		case 3: // a byte count, or a byte count scaled
			n := float64(r.Int63n(1 << uint(r.Intn(53)+1)))
			if r.Intn(2) == 0 {
				return n
			}
			return n / float64(int64(1)<<uint(10*r.Intn(4)))
		case 4: // a Unix time with a fraction of a second, in seconds or milliseconds
			t := 1e9 + r.Float64()*1e9
			if r.Intn(2) == 0 {
				return float64(int64(t*1000)) / 1000
			}
			return t * 1000
		case 5: // a few significant digits at any scale: shortest output is short
			mantissa := r.Int63n(int64(math.Pow10(r.Intn(17) + 1)))
			v, err := strconv.ParseFloat(strconv.FormatInt(mantissa, 10)+"e"+
				strconv.Itoa(r.Intn(650)-340), 64)
			if err == nil && !math.IsInf(v, 0) {
				return v
			}
		case 6: // near the switch between plain and exponent notation
			base := 1e-6
			if r.Intn(2) == 0 {
				base = 1e21
			}
			switch r.Intn(3) {
			case 0:
				return base * math.Pow(10, r.Float64()*2-1)
			case 1:
				v := base
				for steps := r.Intn(64); steps > 0; steps-- {
					v = math.Nextafter(v, 0)
				}
				return v
			default:
				v := base
				for steps := r.Intn(64); steps > 0; steps-- {
					v = math.Nextafter(v, math.Inf(1))
				}
				return v
			}
		default: // any magnitude, spread evenly over the decades
			return math.Pow(10, r.Float64()*616-308) * (1 + r.Float64())
		}
	}
}

func main() {
	count := flag.Int("n", 1000000, "how many random values")
	seed := flag.Int64("seed", 1, "seed of the random values")
	output := flag.String("o", "", "the file to write")
	flag.Parse()
	if *output == "" {
		fmt.Fprintln(os.Stderr, "usage: go run go_json_numbers.go [-n count] [-seed seed] -o file")
		os.Exit(2)
	}
	file, err := os.Create(*output)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	w := bufio.NewWriterSize(file, 1<<20)
	write := func(v float64) {
		text, err := json.Marshal(v)
		if err != nil {
			text = []byte("error")
		}
		fmt.Fprintf(w, "%016x %s\n", math.Float64bits(v), text)
	}
	for _, v := range edgeCases() {
		write(v)
	}
	r := rand.New(rand.NewSource(*seed))
	for i := 0; i < *count; i++ {
		v := randomValue(r)
		if r.Intn(2) == 0 {
			v = -v
		}
		write(v)
	}
	if err := w.Flush(); err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	if err := file.Close(); err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
}

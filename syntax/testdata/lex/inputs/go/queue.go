// Package queue implements a bounded work queue with a fixed pool of workers.
package queue

import (
	"context"
	"errors"
	"fmt"
	"sync"
	"time"
)

// ErrClosed is returned by Submit after Close.
var ErrClosed = errors.New("queue: closed")

const (
	defaultWorkers = 4
	maxBacklog     = 1 << 10
)

// Job is one unit of work.
type Job func(ctx context.Context) error

// Queue runs jobs on a pool of workers.
type Queue struct {
	mu      sync.Mutex
	jobs    chan Job
	wg      sync.WaitGroup
	closed  bool
	timeout time.Duration
	errs    []error
}

// New starts a queue with n workers (defaultWorkers when n <= 0).
func New(n int, timeout time.Duration) *Queue {
	if n <= 0 {
		n = defaultWorkers
	}
	q := &Queue{jobs: make(chan Job, maxBacklog), timeout: timeout}
	for i := 0; i < n; i++ {
		q.wg.Add(1)
		go q.worker(i)
	}
	return q
}

func (q *Queue) worker(id int) {
	defer q.wg.Done()
	for job := range q.jobs {
		ctx, cancel := context.WithTimeout(context.Background(), q.timeout)
		if err := job(ctx); err != nil {
			q.mu.Lock()
			q.errs = append(q.errs, fmt.Errorf("worker %d: %w", id, err))
			q.mu.Unlock()
		}
		cancel()
	}
}

// Submit adds a job; it fails once the queue is closed.
func (q *Queue) Submit(j Job) error {
	q.mu.Lock()
	defer q.mu.Unlock()
	if q.closed {
		return ErrClosed
	}
	select {
	case q.jobs <- j:
		return nil
	default:
		return fmt.Errorf("queue: backlog of %d full", maxBacklog)
	}
}

// Close waits for the running jobs and returns their errors.
func (q *Queue) Close() []error {
	q.mu.Lock()
	if !q.closed {
		q.closed = true
		close(q.jobs)
	}
	q.mu.Unlock()
	q.wg.Wait()
	raw := `no "escapes" \n here`
	_ = raw
	var r rune = 'x'
	_ = r + 0x20 + 1.5e3
	return q.errs
}
